// The Spectrum's character set, to UTF-8.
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

bool isLetter(char c) { return c >= 'A' && c <= 'Z'; }

} // namespace

void ZxText::append(std::uint8_t code)
{
    if (code >= FirstKeyword) {
        keyword(code);
    } else if (code >= 0x90) {
        AppendUtf8(text_, U'\u24B6' + (code - 0x90)); // user-defined graphics A-S: Ⓐ-Ⓢ
    } else if (code >= 0x80) {
        AppendUtf8(text_, BlockGraphics[code - 0x80]);
    } else if (code == 0x5E) {
        AppendUtf8(text_, U'\u2191');
    } else if (code == 0x60) {
        AppendUtf8(text_, U'\u00A3');
    } else if (code == 0x7F) {
        AppendUtf8(text_, U'\u00A9');
    } else if (code >= 0x20) {
        text_ += static_cast<char>(code);
    } else {
        text_ += '?';
    }
}

void ZxText::appendQuoted(std::uint8_t code)
{
    if (code >= 0x90 && code <= 0xA4)
        AppendUtf8(text_, U'\u24B6' + (code - 0x90)); // A-U: T and U are not SPECTRUM and PLAY on a 48K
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

} // namespace zx::detail
