/*
 * Writes doubles as text with the locale's separator and reads them back. The writer takes digits
 * and exponent from a single snprintf call and places separator and zeros itself; the reader turns
 * commas into points and parses in the C locale, so it does not depend on the locale the text was
 * written under.
 */
#include "foundation/FloatText.h"

#include <QLocale>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace FloatText {

QChar DecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.front();
}

QString FloatToText(double Value)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Catches negative zero too, which would otherwise be written with a sign.
    if (Value == 0)
        return QStringLiteral("0");
    // 15 significant digits, rounded once by the C library: [-]d.dddddddddddddde[+-]x.
    // Only the digits are taken from the mantissa, so the C library's own
    // decimal point (which follows LC_NUMERIC) never reaches the text.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", Value);
    const char* p = buffer;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    QString digits;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += QLatin1Char(*p);
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    const QChar sep = DecimalSeparator();

    QString out = negative ? QStringLiteral("-") : QString();
    if (exponent >= 15 || exponent < -4) {
        out += digits.front();
        if (digits.size() > 1)
            out += sep + digits.mid(1);
        out += u'E' + QString::number(exponent);
    } else if (exponent >= 0) {
        // 1.5e14 has digits "15" and exponent 14, so 13 zeros follow; 1234.5 has exponent 3 and
        // splits after its fourth digit.
        if (digits.size() <= exponent + 1)
            out += digits + QString(exponent + 1 - digits.size(), u'0');
        else
            out += digits.left(exponent + 1) + sep + digits.mid(exponent + 1);
    } else {
        // 0.00015 has exponent -4: three zeros, then "15".
        out += u'0' + QString(sep) + QString(-exponent - 1, u'0') + digits;
    }
    return out;
}

bool TextToFloat(const QString& Text, double& Value)
{
    QString normal = Text.trimmed();
    // "1.234,5" ends up with two points and is refused: grouped thousands are not read.
    normal.replace(u',', u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(normal, &ok);
    if (ok)
        Value = v;
    return ok;
}

} // namespace FloatText
