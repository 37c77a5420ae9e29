#pragma once

#include <QChar>
#include <QString>

// The float text forms shared by the project containers, the graphics
// documents and the size texts: one writer and one reader, so that every file
// and window writes and reads a number the same way.
namespace FloatText {

// The decimal separator of the default locale (QLocale()): "," in Velmora and
// HLV, which make the Russian locale the default at start (UseRussianQt); the
// system locale's where nothing sets one (the Encoder; tests unless they do).
QChar DecimalSeparator();

// The general float form: up to 15 significant digits without trailing zeros,
// fixed notation while the decimal exponent of 0.ddd lies in -3..15 and
// scientific outside ("1,5E-7", "1E20"), with DecimalSeparator(); "NAN",
// "INF" and "-INF" for the values that are no numbers.
QString FloatToText(double Value);

// Reads a float taking both "." and "," as the decimal separator, whatever the
// locale; blanks around the number are allowed. Value is left as it was when
// the text is no number.
bool TextToFloat(const QString& Text, double& Value);

} // namespace FloatText
