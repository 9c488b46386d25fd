#include "strtoint.h"

namespace {

int DigitValue(QChar ch, int base)
{
    const char16_t c = ch.unicode();
    int value = -1;
    if (c >= u'0' && c <= u'9')
        value = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
        value = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
        value = c - u'A' + 10;
    return value;
}

[[noreturn]] void Fail(const QString& Text)
{
    throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(Text).toStdString());
}

} // namespace

std::int32_t StrToInt(const QString& Text)
{
    qsizetype i = 0;
    const qsizetype n = Text.size();
    while (i < n && Text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (Text[i] == u'+' || Text[i] == u'-')) {
        negative = Text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && Text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && Text[i] == u'0' && (Text[i + 1] == u'x' || Text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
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
        if (magnitude > limit)
            Fail(Text);
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}
