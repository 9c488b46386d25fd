// Reads the Tolerance field's text as a signed 32-bit integer.
#pragma once

#include "common/strtoint.h"

#include <QString>

// The rules of StrToInt(std::string_view), on the field's text as UTF-8.
std::int32_t StrToInt(const QString& Text);
