// Text of the code pages images use (Windows-1252 in TZX, UTF-8 in PZX,
// code page 437 in Teledisk comments) split into lines, as UTF-8.
#include "formats/zx/decoding.h"

#include <algorithm>
#include <array>

namespace zx::detail {
namespace {

// Windows-1252 0x80-0x9F; 0 where the code page leaves a byte undefined.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Code page 437 0x80-0xFF.
constexpr std::array<char16_t, 128> Cp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The next UTF-8 character at `i`, moving past it; U+FFFD for a byte that
// does not start a well-formed one (overlong forms and surrogates included).
char32_t nextUtf8(Bytes text, std::size_t& i)
{
    // Moves past the first byte before any test, so a failure below uses up just that byte and the
    // bytes after it are read afresh.
    const std::uint8_t c = text[i++];
    if (c < 0x80)
        return c;
    // How many bytes follow, from the lead's top bits: 110 gives 1, 1110 gives 2, 11110 gives 3. A
    // stray continuation byte gives 0 and is refused.
    const std::size_t n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
    if (n == 0 || n > text.size() - i)
        return U'\uFFFD';
    // The mask keeps the lead's 5, 4 or 3 value bits. E2 82 AC starts at 0x2, then goes to 0x82
    // and 0x20AC.
    char32_t u = c & (0x3F >> n);
    for (std::size_t k = 0; k < n; ++k) {
        if ((text[i + k] & 0xC0) != 0x80)
            return U'\uFFFD';
        u = (u << 6) | (text[i + k] & 0x3F);
    }
    static constexpr char32_t Least[] = {0, 0x80, 0x800, 0x10000};
    // Least is indexed by n: C0 AF would come to 0x2F, below 0x80, so it is overlong.
    if (u < Least[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
        return U'\uFFFD';
    i += n;
    return u;
}

// `text` split into lines, each character read by `decode`; with
// `zeroEnds`, a zero byte ends a line as CR and LF do.
template <typename Decode>
std::vector<std::string> lines(Bytes text, std::size_t maxLines, bool* cut, bool zeroEnds, Decode decode)
{
    bool more = false;
    std::vector<std::string> out;
    std::string line;
    // Trims the line gathered so far and stores it. A blank one is dropped before the count is
    // checked, so it neither uses up maxLines nor sets more.
    const auto flush = [&] {
        const auto begin = line.find_first_not_of(' ');
        if (begin != std::string::npos) {
            line.erase(0, begin);
            line.erase(line.find_last_not_of(' ') + 1);
            if (out.size() < maxLines)
                out.push_back(std::move(line));
            else
                more = true;
        }
        line.clear();
    };
    // decode must move i forward, or this loop would not end. It stops once a line beyond maxLines
    // has turned up.
    for (std::size_t i = 0; i < text.size() && !more;) {
        const std::uint8_t c = text[i];
        if (c == 0x0D || c == 0x0A || (zeroEnds && c == 0x00)) {
            ++i;
            if (c == 0x0D && i < text.size() && text[i] == 0x0A)
                ++i;
            flush();
            continue;
        }
        const char32_t u = decode(text, i);
        // Tested after decoding, so Windows-1252 bytes 0x80-0x9F that stand for printable
        // characters are kept.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            line += ' ';
        else
            AppendUtf8(line, u);
    }
    // The last line may have no line end; after an early stop nothing is gathered and this does
    // nothing.
    flush();
    if (cut)
        *cut = more;
    return out;
}

} // namespace

// Does not check c: callers must pass a code point up to U+10FFFF that is no surrogate. U+20AC
// takes the three-byte branch and comes out as E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::vector<std::string> Cp1252Lines(Bytes text, std::size_t maxLines, bool* cut)
{
    return lines(text, maxLines, cut, false, [](Bytes t, std::size_t& i) -> char32_t {
        const std::uint8_t c = t[i++];
        if (c < 0x80 || c >= 0xA0)
            return c;
        const char16_t u = Cp1252High[c - 0x80];
        return u != 0 ? char32_t{u} : U'\uFFFD';
    });
}

std::string FieldText(Bytes field)
{
    // The cut at the zero comes first, since Cp1252Lines would turn zero bytes into spaces and
    // read on. With a limit of 1, the first line that is not blank is returned.
    const auto zero = std::find(field.begin(), field.end(), 0);
    const auto lines = Cp1252Lines(field.first(static_cast<std::size_t>(zero - field.begin())), 1);
    return lines.empty() ? "" : lines.front();
}

std::vector<std::string> Utf8Lines(Bytes text, std::size_t maxLines, bool* cut)
{
    return lines(text, maxLines, cut, true, nextUtf8);
}

std::vector<std::string> Cp437Lines(Bytes text, std::size_t maxLines, bool* cut)
{
    return lines(text, maxLines, cut, true, [](Bytes t, std::size_t& i) -> char32_t {
        const std::uint8_t c = t[i++];
        // A zero byte does not get here, as lines ends the line at it. The index runs from 0 to
        // 127, the whole table.
        return c < 0x80 ? char32_t{c} : char32_t{Cp437High[c - 0x80]};
    });
}

} // namespace zx::detail
