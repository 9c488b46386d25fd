// How messages name a system error, a path and any other name, and the
// full-stop rule the command line and the window share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace common {

// `text` without its trailing spaces, line ends and full stops, so that a
// message can end it as it needs.
std::string_view WithoutEnding(std::string_view text);

// The system's text for `error` (an errno value), WithoutEnding.
std::string SystemText(int error);

// `path` made absolute against the current folder; `path` as it is when
// that fails (the current folder was removed, say). Nothing is resolved:
// links and ".." stay as named.
std::string AbsolutePath(const std::filesystem::path& path);

// What an error that carries no message of its own is called.
inline constexpr std::string_view UnknownErrorText = "An unknown error occurred";

// `text` as the command-line program says it on standard error: after its
// name, "quelvar: ". No line end is added.
std::string ProgramMessage(std::string_view text);

// What a scan says when its lists need more memory than there is, whether
// its budget said so or an allocation failed: "The lists of "<name>" need
// more memory than is available; the scan stopped at byte <stoppedAt>."
std::string MemoryLimitText(std::string_view name, std::uint64_t stoppedAt);

// Whether a message whose last character has code `last` gets a full stop:
// when the code is above that of the full stop itself. So "... failed"
// and even "... ?" get one, "... failed." and "... (5)" stay as they are.
constexpr bool WantsFullStop(char32_t last) noexcept
{
    return last > U'.';
}

// `message` with a full stop appended where WantsFullStop says so. Bytes of
// UTF-8 above 0x7F count as above the full stop, as their characters do.
std::string WithFullStop(std::string_view message);

// `reason` as the last sentence of a message, after another that names what
// failed: WithoutEnding, "Unknown error" when nothing is left, then exactly
// one full stop, whatever its last character (so "... (5)" gets one too,
// where WithFullStop would leave it).
std::string Sentence(std::string_view reason);

// A name as it is shown: control characters, invalid UTF-8 and characters
// that reverse the direction of text become \xNN or \u{NNNN}. Shown names
// stay as they are: escaping twice changes nothing.
std::string DisplayName(std::string_view Name);

} // namespace common
