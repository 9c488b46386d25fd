#include "cli/messages.h"

#include "harvest/harvest.h"

#include <exception>
#include <new>

namespace cli {

std::string WithFullStop(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

std::string ScanErrorText(const std::filesystem::path& path, std::uint64_t bytesDone)
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        return harvest::MemoryLimitError((error ? path : absolute).string(), bytesDone).what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown error occurred";
    }
}

} // namespace cli
