// The Spectrum's character set and Windows-1252, to UTF-8.
#include "formats/zx/decoding.h"

#include <array>

namespace zx::detail {
namespace {

// Keywords 0xA3-0xFF (0xA3 and 0xA4 are the 128K's SPECTRUM and PLAY).
constexpr std::array<std::string_view, 93> Keywords = {
    "SPECTRUM", "PLAY", "RND", "INKEY$", "PI", "FN", "POINT", "SCREEN$", "ATTR", "AT", "TAB", "VAL$", "CODE",
    "VAL", "LEN", "SIN", "COS", "TAN", "ASN", "ACS", "ATN", "LN", "EXP", "INT", "SQR", "SGN", "ABS", "PEEK", "IN",
    "USR", "STR$", "CHR$", "NOT", "BIN", "OR", "AND", "<=", ">=", "<>", "LINE", "THEN", "TO", "STEP", "DEF FN",
    "CAT", "FORMAT", "MOVE", "ERASE", "OPEN #", "CLOSE #", "MERGE", "VERIFY", "BEEP", "CIRCLE", "INK", "PAPER",
    "FLASH", "BRIGHT", "INVERSE", "OVER", "OUT", "LPRINT", "LLIST", "STOP", "READ", "DATA", "RESTORE", "NEW",
    "BORDER", "CONTINUE", "DIM", "REM", "FOR", "GO TO", "GO SUB", "INPUT", "LOAD", "LIST", "LET", "PAUSE",
    "NEXT", "POKE", "PRINT", "PLOT", "RUN", "SAVE", "RANDOMIZE", "IF", "CLS", "DRAW", "CLEAR", "RETURN", "COPY",
};
constexpr std::uint8_t FirstKeyword = 0xA3;

// The 2x2 block graphics 0x80-0x8F: bit 0 top right, bit 1 top left, bit 2
// bottom right, bit 3 bottom left.
constexpr std::array<char32_t, 16> BlockGraphics = {
    U' ', U'\u259D', U'\u2598', U'\u2580', U'\u2597', U'\u2590', U'\u259A', U'\u259C',
    U'\u2596', U'\u259E', U'\u258C', U'\u259B', U'\u2584', U'\u259F', U'\u2599', U'\u2588',
};

// Windows-1252 0x80-0x9F; 0 where the code page leaves a byte undefined.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isLetter(char c) { return c >= 'A' && c <= 'Z'; }

} // namespace

void ZxText::append(std::uint8_t code)
{
    if (code >= FirstKeyword) {
        keyword(code);
    } else if (code >= 0x90) {
        appendUtf8(text_, U'\u24B6' + (code - 0x90)); // user-defined graphics A-S: Ⓐ-Ⓢ
    } else if (code >= 0x80) {
        appendUtf8(text_, BlockGraphics[code - 0x80]);
    } else if (code == 0x5E) {
        appendUtf8(text_, U'\u2191');
    } else if (code == 0x60) {
        appendUtf8(text_, U'\u00A3');
    } else if (code == 0x7F) {
        appendUtf8(text_, U'\u00A9');
    } else if (code >= 0x20) {
        text_ += static_cast<char>(code);
    } else {
        text_ += '?';
    }
}

void ZxText::appendQuoted(std::uint8_t code)
{
    if (code >= 0x90 && code <= 0xA4)
        appendUtf8(text_, U'\u24B6' + (code - 0x90)); // A-U: T and U are not SPECTRUM and PLAY on a 48K
    else
        append(code);
}

void ZxText::appendUtf8Text(std::string_view utf8) { text_ += utf8; }

// The ROM's spacing: a keyword from OR on that begins with a letter gets a
// space before it unless one is already there; one that ends in a letter or
// '$' gets a space after it, except RND, INKEY$ and PI.
void ZxText::keyword(std::uint8_t code)
{
    const std::string_view word = Keywords[code - FirstKeyword];
    const bool command = code >= 0xC5 || code < 0xA5;
    if (command && isLetter(word.front()) && !text_.empty() && text_.back() != ' ')
        text_ += ' ';
    text_ += word;
    const char last = word.back();
    if ((isLetter(last) || last == '$') && (code < 0xA5 || code > 0xA7))
        text_ += ' ';
}

std::string ZxText::take()
{
    while (!text_.empty() && text_.back() == ' ')
        text_.pop_back();
    return std::move(text_);
}

std::string ZxName(Bytes name)
{
    ZxText text;
    for (const std::uint8_t c : name)
        text.append(c);
    return text.take();
}

std::vector<std::string> Cp1252Lines(Bytes text, std::size_t maxLines, bool* cut)
{
    bool more = false;
    std::vector<std::string> lines;
    std::string line;
    const auto flush = [&] {
        const auto begin = line.find_first_not_of(' ');
        if (begin != std::string::npos) {
            line.erase(0, begin);
            line.erase(line.find_last_not_of(' ') + 1);
            if (lines.size() < maxLines)
                lines.push_back(std::move(line));
            else
                more = true;
        }
        line.clear();
    };
    for (std::size_t i = 0; i < text.size() && !more; ++i) {
        const std::uint8_t c = text[i];
        if (c == 0x0D || c == 0x0A) {
            if (c == 0x0D && i + 1 < text.size() && text[i + 1] == 0x0A)
                ++i;
            flush();
        } else if (c < 0x20 || c == 0x7F) {
            line += ' ';
        } else if (c < 0x80) {
            line += static_cast<char>(c);
        } else if (c < 0xA0) {
            const char16_t u = Cp1252High[c - 0x80];
            appendUtf8(line, u != 0 ? char32_t{u} : U'\uFFFD');
        } else {
            appendUtf8(line, c);
        }
    }
    flush();
    if (cut)
        *cut = more;
    return lines;
}

} // namespace zx::detail
