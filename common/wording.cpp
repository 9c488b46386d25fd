#include "common/wording.h"

#include <cstring>
#include <system_error>

namespace common {

std::string SystemText(int error)
{
    std::string text = std::strerror(error);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text;
}

std::string AbsolutePath(const std::filesystem::path& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return (ec ? path : absolute).string();
}

std::string WithFullStop(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && WantsFullStop(static_cast<unsigned char>(text.back())))
        text += '.';
    return text;
}

} // namespace common
