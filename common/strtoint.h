// Reads text as a signed 32-bit integer, by the rules of the Tolerance field.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

// The text is not an integer or lies outside the 32-bit range. what() is
// "'<text>' is not a valid integer value", the text as given.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Accepts leading spaces, an optional sign, then either decimal digits
// (leading zeros allowed) or hexadecimal digits after "$", "0x" or "0X".
// Nothing may follow the digits. The signed value must fit in 32 bits.
// Throws ConvertError otherwise, also for an empty text. Only ASCII digits
// count; the text may be UTF-8 or any other bytes.
std::int32_t StrToInt(std::string_view Text);
