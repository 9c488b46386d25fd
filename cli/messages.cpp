/*
 * Rethrows the exception being handled to sort it by type, so that different catch blocks can
 * share one choice of wording for the user.
 */
#include "cli/messages.h"

#include "common/wording.h"

#include <exception>
#include <new>

namespace cli {

std::string ScanErrorText(const std::filesystem::path& path, std::uint64_t bytesDone)
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return common::MemoryLimitText(common::AbsolutePath(path), bytesDone);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string(common::UnknownErrorText);
    }
}

} // namespace cli
