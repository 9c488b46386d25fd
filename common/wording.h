// How messages name a system error and a path, and the full-stop rule the
// command line and the window share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace common {

// The system's text for `error` (an errno value), without trailing spaces,
// line ends or full stop, so that a message can end it as it needs.
std::string SystemText(int error);

// `path` made absolute against the current folder; `path` as it is when
// that fails (the current folder was removed, say). Nothing is resolved:
// links and ".." stay as named.
std::string AbsolutePath(const std::filesystem::path& path);

// Whether a message whose last character has code `last` gets a full stop:
// when the code is above that of the full stop itself. So "... failed"
// gets one, "... failed." and "... (5)" and "... ?" stay as they are.
constexpr bool WantsFullStop(char32_t last) noexcept
{
    return last > U'.';
}

// `message` with a full stop appended where WantsFullStop says so. Bytes of
// UTF-8 above 0x7F count as above the full stop, as their characters do.
std::string WithFullStop(std::string_view message);

} // namespace common
