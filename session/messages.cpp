/*
 * Turns paths and exceptions into text for the user, passing both a path and an error's what()
 * through common::DisplayName so that they are escaped alike.
 */
#include "messages.h"

#include "common/wording.h"

#include <new>

NoFileError::NoFileError()
    : std::runtime_error("Select input file first.")
{
}

QString DisplayText(const std::filesystem::path& path)
{
    return QString::fromStdString(common::DisplayName(path.native()));
}

QString ErrorText(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("There is not enough memory to carry out this command.");
    return QString::fromStdString(common::DisplayName(error.what()));
}

QString CurrentErrorText()
{
    try {
        // A bare throw rethrows the exception being handled; with none, it ends the program
        // through std::terminate.
        throw;
    } catch (const std::exception& e) {
        return ErrorText(e);
    } catch (...) {
        return QString::fromUtf8(common::UnknownErrorText.data(), static_cast<qsizetype>(common::UnknownErrorText.size()));
    }
}
