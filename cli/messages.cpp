#include "cli/messages.h"

#include "harvest/harvest.h"

#include <exception>
#include <new>

namespace cli {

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
