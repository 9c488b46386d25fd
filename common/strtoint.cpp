/*
 * Parses in one pass from left to right: spaces, sign, base prefix, then digits gathered as a
 * 64-bit magnitude whose sign is applied last.
 */
#include "common/strtoint.h"

#include <string>

namespace {

int DigitValue(char c, int base)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

[[noreturn]] void Fail(std::string_view Text)
{
    throw ConvertError("'" + std::string(Text) + "' is not a valid integer value");
}

} // namespace

std::int32_t StrToInt(std::string_view Text)
{
    std::size_t i = 0;
    const std::size_t n = Text.size();
    while (i < n && Text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (Text[i] == '+' || Text[i] == '-')) {
        negative = Text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < n && Text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A prefix without digits ends here: "", "-", "$" and "0x" all fail, while "0" is left for the
    // decimal loop.
    if (i == n)
        Fail(Text);

    // The magnitude may reach 2^31 only for a negative number.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (; i < n; ++i) {
        const int digit = DigitValue(Text[i], base);
        if (digit < 0)
            Fail(Text);
        magnitude = magnitude * base + digit;
        // Checked after each digit, so the magnitude stays below 2^36 and cannot overflow however
        // long the text is. "-$80000000" reaches 2^31 and passes; "$80000000" is one above the
        // positive limit and fails.
        if (magnitude > limit)
            Fail(Text);
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}
