#pragma once

#include <QByteArray>
#include <QString>

// The "ANSI code page" of the program's files and discs. The Russian systems
// these files and discs travel to use Windows-1251, so that is the code page
// on every machine, whatever the local locale says.
//
// A character Windows-1251 lacks becomes one "?" (a surrogate pair counts as
// one character); no look-alike is put in its place.
QByteArray UnicodeToAnsi(const QString& text);
QString AnsiToUnicode(const QByteArray& bytes);
QString AnsiToUnicode(const char* bytes, qsizetype size);

// The Windows-1251 byte of one character, or '?' when it has none.
char UnicodeCharToAnsi(char16_t c);
