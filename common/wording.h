// How messages name a system error, a path and any other name, and the
// full-stop rule the command line and the window share.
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

// A name as it is shown: control characters, invalid UTF-8 and characters
// that reverse the direction of text become \xNN or \u{NNNN}. Shown names
// stay as they are: escaping twice changes nothing.
std::string DisplayName(std::string_view Name);

} // namespace common
