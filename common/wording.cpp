/*
 * Turns raw texts, error numbers, paths and names into strings ready to stand in a message.
 * WithoutEnding is the shared step: SystemText and Sentence both pass their text through it, so
 * that the ending is left to whoever builds the message. WithFullStop strips nothing and only
 * decides whether to add. DisplayName works apart from these, escaping one character at a time. No
 * state is kept between calls.
 */
#include "common/wording.h"

#include <cstring>
#include <system_error>

namespace common {

// Only narrows the view, so the result points into the caller's characters and must not outlive
// them.
std::string_view WithoutEnding(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.remove_suffix(1);
    return text;
}

std::string SystemText(int error)
{
    // Copied at once, because strerror may reuse its buffer on the next call.
    return std::string(WithoutEnding(std::strerror(error)));
}

std::string AbsolutePath(const std::filesystem::path& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return (ec ? path : absolute).string();
}

std::string ProgramMessage(std::string_view text)
{
    return "quelvar: " + std::string(text);
}

std::string MemoryLimitText(std::string_view name, std::uint64_t stoppedAt)
{
    return "The lists of \"" + std::string(name) + "\" need more memory than is available; the scan stopped at byte " +
           std::to_string(stoppedAt) + ".";
}

std::string WithFullStop(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && WantsFullStop(static_cast<unsigned char>(text.back())))
        text += '.';
    return text;
}

std::string Sentence(std::string_view reason)
{
    const std::string_view text = WithoutEnding(reason);
    return std::string(text.empty() ? "Unknown error" : text) + '.';
}

std::string DisplayName(std::string_view Name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(Name.size());
    const auto escapeByte = [&](unsigned char b) {
        shown += "\\x";
        shown += kHex[b >> 4];
        shown += kHex[b & 15];
    };
    std::size_t i = 0;
    while (i < Name.size()) {
        const auto b = static_cast<unsigned char>(Name[i]);
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7F)
                escapeByte(b);
            else
                shown += static_cast<char>(b);
            ++i;
            continue;
        }
        // One UTF-8 sequence, checked whole: overlong forms, surrogates and
        // code points past U+10FFFF are invalid.
        std::size_t length = 0;
        char32_t code = 0;
        char32_t lowest = 0;
        // The length stays 0 for a continuation byte or a lead no valid sequence has (C0, C1, F5
        // and up), which fails the test below.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, code = b & 0x1F, lowest = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, code = b & 0x0F, lowest = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, code = b & 0x07, lowest = 0x10000;
        }
        bool valid = length != 0 && i + length <= Name.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto c = static_cast<unsigned char>(Name[i + k]);
            valid = (c & 0xC0) == 0x80;
            code = (code << 6) | (c & 0x3F);
        }
        valid = valid && code >= lowest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (!valid) {
            // Only this byte is escaped and the scan resumes at the next, so C3 41 becomes \xC3
            // followed by A.
            escapeByte(b);
            ++i;
            continue;
        }
        // C1 controls, and the marks that reverse or isolate text direction
        // (they could make a name read as another).
        const bool hidden = (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
                            (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
        if (hidden) {
            shown += "\\u{";
            // Four digits are enough: the highest code hidden above is 0x2069.
            for (int shift = 12; shift >= 0; shift -= 4)
                shown += kHex[(code >> shift) & 15];
            shown += '}';
        } else {
            shown.append(Name.substr(i, length));
        }
        i += length;
    }
    return shown;
}

} // namespace common
