/*
 * Keeps the UTF-8 bytes in a local while the std::string_view overload parses them.
 */
#include "strtoint.h"

std::int32_t StrToInt(const QString& Text)
{
    const QByteArray utf8 = Text.toUtf8();
    return StrToInt(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}
