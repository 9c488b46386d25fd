// BASIC programs listed as the Spectrum's LIST shows them.
#include "formats/zx/decoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zx::detail {
namespace {

// The value of a number's 5-byte form: a small integer (0, sign, LSB, MSB,
// 0) or a floating-point number (exponent biased by 128, 32-bit mantissa
// whose top bit is the sign and stands for a 1).
double storedValue(Bytes five)
{
    if (five[0] == 0) {
        const int value = five[2] | (five[3] << 8);
        return five[1] == 0xFF ? value - 65536 : value;
    }
    const std::uint32_t mantissa = (std::uint32_t{five[1] | 0x80u} << 24) | (five[2] << 16) | (five[3] << 8) | five[4];
    const double magnitude = std::ldexp(static_cast<double>(mantissa), five[0] - 128 - 32);
    return (five[1] & 0x80) != 0 ? -magnitude : magnitude;
}

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The number as the line shows it: the digits just before its 0x0E, with a
// decimal point and exponent; binary after BIN. Nothing before `floor`
// (the end of the number before) belongs to it.
std::optional<double> shownValue(Bytes line, std::size_t floor, std::size_t numberMark)
{
    std::size_t begin = numberMark;
    const auto digitsBack = [&] {
        while (begin > floor && (isDigit(line[begin - 1]) || line[begin - 1] == '.'))
            --begin;
    };
    digitsBack();
    if (begin >= floor + 2 && begin < numberMark && (line[begin - 1] == '+' || line[begin - 1] == '-')
        && (line[begin - 2] == 'e' || line[begin - 2] == 'E')) {
        begin -= 2;
        digitsBack();
    } else if (begin >= floor + 1 && begin < numberMark && (line[begin - 1] == 'e' || line[begin - 1] == 'E')) {
        --begin;
        digitsBack();
    }
    if (begin == numberMark)
        return std::nullopt;
    const char* first = reinterpret_cast<const char*>(line.data()) + begin;
    const char* last = reinterpret_cast<const char*>(line.data()) + numberMark;
    std::size_t before = begin;
    while (before > 0 && line[before - 1] == ' ')
        --before;
    if (before > 0 && line[before - 1] == 0xC4) { // BIN
        double value = 0;
        for (const char* p = first; p != last; ++p) {
            if (*p != '0' && *p != '1')
                return std::nullopt;
            value = value * 2 + (*p - '0');
        }
        return value;
    }
    // Whole numbers, by far the most common, without the library's parser.
    if (last - first <= 15 && std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) {
        double whole = 0;
        for (const char* p = first; p != last; ++p)
            whole = whole * 10 + (*p - '0');
        return whole;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return value;
}

std::string showNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

bool sameNumber(double shown, double stored)
{
    return std::fabs(shown - stored) <= 1e-8 * std::fmax(std::fabs(shown), std::fabs(stored)) + 1e-30;
}

} // namespace

namespace {

// Whether a line could start at `at`: its number and length fit, and its
// text ends with ENTER inside the program.
bool lineFits(Bytes program, std::size_t at)
{
    if (at > program.size() || program.size() - at < 5)
        return false;
    const std::size_t length = *U16(program, at + 2);
    return length >= 1 && length <= program.size() - at - 4 && program[at + 4 + length - 1] == 0x0D;
}

// Where the line after a line at `at` whose length runs past the program
// starts: after the first ENTER from which a BASIC line (numbered as one
// can be typed in) and whatever follows it (the program's end or another
// line) fit; the program's end when none does.
std::size_t nextLineStart(Bytes program, std::size_t textAt)
{
    for (std::size_t i = textAt; i < program.size(); ++i) {
        if (program[i] != 0x0D)
            continue;
        const std::size_t next = i + 1;
        if (next == program.size())
            return next;
        if (lineFits(program, next) && ((program[next] << 8) | program[next + 1]) < 16384) {
            const std::size_t after = next + 4 + *U16(program, next + 2);
            if (after == program.size() || lineFits(program, after))
                return next;
        }
    }
    return program.size();
}

// A line as it lies in a program: its number, its stated length, and where
// the next line starts.
struct LineSpan {
    unsigned Number = 0;
    std::size_t Length = 0;
    std::size_t End = 0;
    // Its stated length runs past the program; it ends at the next line
    // that fits instead.
    bool Cut = false;
    Bytes text(Bytes program, std::size_t at) const { return program.subspan(at + 4, End - at - 4); }
};

// The line at `at`, or nothing when there is none: fewer than 4 bytes
// left, or a number no line can have that is not shaped as a line.
std::optional<LineSpan> lineAt(Bytes program, std::size_t at)
{
    if (program.size() - at < 4)
        return std::nullopt;
    LineSpan line;
    line.Number = (program[at] << 8) | program[at + 1];
    line.Length = *U16(program, at + 2);
    // Loaders hide lines numbered past what can be typed in (65281,
    // 65535); anything else up there is not a line (variables, most
    // often), unless it is shaped as one.
    if (line.Number >= 16384 && !lineFits(program, at))
        return std::nullopt;
    // Protected loaders state lengths that run past the program: such a
    // line goes as far as the next line that fits.
    const std::size_t textAt = at + 4;
    line.Cut = line.Length > program.size() - textAt;
    line.End = line.Cut ? nextLineStart(program, textAt) : textAt + line.Length;
    return line;
}

// The value of a BORDER's argument at `at` (after the keyword) when it is a
// number as typed: digits, the hidden form, then the statement's end.
std::optional<std::uint8_t> borderColour(Bytes line, std::size_t at)
{
    while (at < line.size() && line[at] == ' ')
        ++at;
    const std::size_t digits = at;
    while (at < line.size() && isDigit(line[at]))
        ++at;
    if (at == digits || at >= line.size() || line[at] != 0x0E || line.size() - at - 1 < 5)
        return std::nullopt;
    const double value = storedValue(line.subspan(at + 1, 5));
    at += 6;
    while (at < line.size() && line[at] == ' ')
        ++at;
    if (at < line.size() && line[at] != ':' && line[at] != 0x0D)
        return std::nullopt;
    if (value < 0 || value > 7 || value != std::floor(value))
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

} // namespace

std::optional<std::uint8_t> LastBorder(Bytes program)
{
    constexpr std::uint8_t Border = 0xE7, Rem = 0xEA;
    const auto hasBorder = [](Bytes bytes) { return std::memchr(bytes.data(), Border, bytes.size()) != nullptr; };
    std::optional<std::uint8_t> colour;
    if (!hasBorder(program))
        return colour;
    for (std::size_t at = 0; at < program.size();) {
        const std::optional<LineSpan> span = lineAt(program, at);
        if (!span)
            break;
        const Bytes line = span->text(program, at);
        at = span->End;
        if (!hasBorder(line))
            continue;
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const std::uint8_t c = line[i];
            if (c == '"')
                quoted = !quoted;
            else if (quoted)
                continue;
            else if (c == Rem)
                break;
            else if (c == 0x0E)
                i += 5;
            else if (c >= 0x10 && c <= 0x15)
                i += 1;
            else if (c == 0x16 || c == 0x17)
                i += 2;
            else if (c == Border)
                if (const auto value = borderColour(line, i + 1))
                    colour = value;
        }
    }
    return colour;
}

void ListBasic(Bytes program, const OffsetMap& offsets, Sink& sink)
{
    std::size_t at = 0;
    std::size_t listed = 0;
    while (at < program.size() && !sink.full()) {
        if (listed == MaxBlockLines) {
            sink.stop(offsets(at), "the listing is cut after " + std::to_string(MaxBlockLines) + " lines");
            return;
        }
        const std::optional<LineSpan> span = lineAt(program, at);
        if (!span && program.size() - at < 4) {
            sink.stop(offsets(at), "the program ends inside a line's number and length");
            return;
        }
        if (!span) {
            sink.stop(offsets(at), "line number " + std::to_string((program[at] << 8) | program[at + 1])
                                       + " is not a BASIC line");
            return;
        }
        const unsigned number = span->Number;
        const std::size_t length = span->Length;
        const bool cut = span->Cut;
        const std::size_t end = span->End;
        const Bytes line = span->text(program, at);

        ZxText text;
        text.reserve(2 * line.size() + 8);
        const std::string shownNumber = std::to_string(number) + " ";
        text.appendAscii(reinterpret_cast<const std::uint8_t*>(shownNumber.data()), shownNumber.size());
        std::string marks;
        if (number > 9999)
            marks += " [line number above 9999]";
        std::string problem;
        std::size_t afterNumber = 0;
        bool quoted = false;
        bool rem = false;
        // The strings and REM text: the only words of the line its author
        // chose, which the credit test reads.
        ZxText own;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const std::uint8_t c = line[i];
            if (c == 0x0D) {
                if (i + 1 == line.size())
                    break;
                // LIST stops here; the bytes after it are the line's all the same.
                text.appendUtf8Text("\u23CE");
                own.append(' ');
                continue;
            }
            if (c == 0x0E) {
                if (line.size() - i - 1 < 5) {
                    problem = "a number at the end of line " + std::to_string(number) + " is cut off";
                    break;
                }
                const double stored = storedValue(line.subspan(i + 1, 5));
                const std::optional<double> shown = shownValue(line, afterNumber, i);
                if (!shown)
                    marks += " [hidden number " + showNumber(stored) + "]";
                else if (!sameNumber(*shown, stored))
                    marks += " [" + showNumber(*shown) + " is stored as " + showNumber(stored) + "]";
                i += 5;
                afterNumber = i + 1;
            } else if (c >= 0x10 && c <= 0x15) {
                i += 1; // INK, PAPER, FLASH, BRIGHT, INVERSE, OVER and their colour
            } else if (c == 0x16 || c == 0x17) {
                i += 2; // AT row, column; TAB column
            } else if (ZxText::IsAscii(c)) {
                std::size_t run = i + 1;
                while (c != '"' && run < line.size() && ZxText::IsAscii(line[run]) && line[run] != '"')
                    ++run;
                if (c == '"' && !rem) {
                    quoted = !quoted;
                    own.append(' ');
                } else if (quoted || rem) {
                    own.appendAscii(line.data() + i, run - i);
                }
                text.appendAscii(line.data() + i, run - i);
                i = run - 1;
            } else if (c >= 0x20) {
                if (quoted || rem) {
                    text.appendQuoted(c);
                    own.appendQuoted(c);
                } else {
                    text.append(c);
                }
                rem = rem || (c == 0xEA && !quoted);
            }
        }
        std::string out = text.take();
        out += marks;
        sink.add(offsets(at), "basic-line", std::move(out), false, own.take());
        ++listed;
        if (!problem.empty())
            sink.warn(offsets(at), problem);
        if (cut)
            sink.warn(offsets(at), "line " + std::to_string(number) + "'s length " + std::to_string(length)
                                       + " goes past the end of the program: listed "
                                       + (end < program.size() ? "up to the next line" : "to its end"));
        at = end;
    }
}

void ListMemoryBasic(Bytes ram, std::uint64_t base, Sink& sink)
{
    constexpr std::uint32_t kRamStart = 0x4000;
    constexpr std::uint32_t kVars = 0x5C4B;
    constexpr std::uint32_t kProg = 0x5C53;
    const auto vars = U16(ram, kVars - kRamStart);
    const auto prog = U16(ram, kProg - kRamStart);
    if (!vars || !prog)
        return;
    if (*prog == *vars)
        return;
    if (*prog < kRamStart || *vars < *prog || !Has(ram, *prog - kRamStart, *vars - *prog)) {
        sink.warn(base + (kProg - kRamStart), "the system variables PROG (" + std::to_string(*prog) + ") and VARS (" +
                                                  std::to_string(*vars) + ") hold no BASIC program");
        return;
    }
    ListBasic(ram.subspan(*prog - kRamStart, *vars - *prog), OffsetMap{base + (*prog - kRamStart), {}}, sink);
}

} // namespace zx::detail
