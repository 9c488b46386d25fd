// Reads the Tolerance field's text as a signed 32-bit integer.
#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

// The text is not an integer or lies outside the 32-bit range. what() is
// "'<text>' is not a valid integer value" (UTF-8).
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Accepts leading spaces, an optional sign, then either decimal digits
// (leading zeros allowed) or hexadecimal digits after "$", "0x" or "0X".
// Nothing may follow the digits. The signed value must fit in 32 bits.
// Throws ConvertError otherwise, also for an empty text.
std::int32_t StrToInt(const QString& Text);
