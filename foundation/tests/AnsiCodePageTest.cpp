/*
 * Checks the Windows-1251 conversion both ways: all 256 byte values must survive a round trip, and
 * chosen characters must give their known bytes.
 */
#include "foundation/AnsiCodePage.h"

#include <gtest/gtest.h>

TEST(AnsiCodePage, RoundTripsEveryByte)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Byte 0 is among them, so the conversion may not stop at a null.
    EXPECT_EQ(UnicodeToAnsi(AnsiToUnicode(all)), all);
}

TEST(AnsiCodePage, MapsKnownCharacters)
{
    struct Case {
        const char16_t* text;
        const char* bytes;
    } cases[] = {
        {u"Велмора", "\xC2\xE5\xEB\xEC\xEE\xF0\xE0"},
        {u"Ёё№", "\xA8\xB8\xB9"},
        {u"€—«»", "\x88\x97\xAB\xBB"},
        {u"abc 123", "abc 123"},
        // Characters Windows-1251 lacks become "?", a surrogate pair only one.
        {u"日本", "??"},
        {u"a\U0001F600b", "a?b"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(UnicodeToAnsi(text), QByteArray(c.bytes)) << text.toStdString();
    }
    // 0xC0 and 0xFF are the two ends of the main Cyrillic letter block.
    EXPECT_EQ(AnsiToUnicode(QByteArray("\xC0\xFF")), QString::fromUtf16(u"Ая"));
}
