// BASIC programs listed as the Spectrum's LIST shows them.
#include "formats/zx/decoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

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

void ListBasic(Bytes program, const OffsetMap& offsets, Sink& sink)
{
    std::size_t at = 0;
    std::size_t listed = 0;
    while (at < program.size() && !sink.full()) {
        if (listed == MaxBlockLines) {
            sink.stop(offsets(at), "the listing is cut after " + std::to_string(MaxBlockLines) + " lines");
            return;
        }
        if (program.size() - at < 4) {
            sink.stop(offsets(at), "the program ends inside a line's number and length");
            return;
        }
        const unsigned number = (program[at] << 8) | program[at + 1];
        const std::size_t length = *U16(program, at + 2);
        if (number >= 16384) {
            sink.stop(offsets(at), "line number " + std::to_string(number) + " is not a BASIC line");
            return;
        }
        const std::size_t textAt = at + 4;
        const bool cut = length > program.size() - textAt;
        const Bytes line = program.subspan(textAt, cut ? program.size() - textAt : length);

        ZxText text;
        text.reserve(2 * line.size() + 8);
        const std::string shownNumber = std::to_string(number) + " ";
        text.appendAscii(reinterpret_cast<const std::uint8_t*>(shownNumber.data()), shownNumber.size());
        std::string marks;
        std::string problem;
        std::size_t afterNumber = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const std::uint8_t c = line[i];
            if (c == 0x0D)
                break;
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
                std::size_t end = i + 1;
                while (end < line.size() && ZxText::IsAscii(line[end]))
                    ++end;
                text.appendAscii(line.data() + i, end - i);
                i = end - 1;
            } else if (c >= 0x20) {
                text.append(c);
            }
        }
        std::string out = text.take();
        out += marks;
        sink.add(offsets(at), "basic-line", std::move(out));
        ++listed;
        if (!problem.empty())
            sink.warn(offsets(at), problem);
        if (cut) {
            sink.stop(offsets(at), "line " + std::to_string(number) + "'s length " + std::to_string(length)
                                       + " goes past the end of the program");
            return;
        }
        at = textAt + length;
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
