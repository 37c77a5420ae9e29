#pragma once

// Media-extension tests, the audio-CD test, code-page conversion, folder
// sizes, path parts, size texts and Russian count words.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// The parts of a path.
using TDroblePath = QStringList;

// Whether the file's extension (upper-cased) is one of the video or audio extensions.
bool IsVideoFileExt(const QString& fileName);
bool IsAudioFileExt(const QString& fileName);

// Whether the disc in the drive at device ("/dev/sr0") begins with an audio track.
bool IsAudioCDInDrive(const QString& device);

// text in the code page: 0 (the program's ANSI code page) and 1251 give
// Windows-1251 with "?" for what it lacks, 65001 UTF-8, other Windows code
// pages through the system's converters; empty for an empty text and for a
// code page this system does not know.
QByteArray StringToCodePage(const QString& text, std::uint16_t codePage);

// The bytes of every file below path, subfolders included; a symbolic link
// counts as the link itself, never what it points at. 0 for a missing or
// unreadable folder.
qint64 FolderSize(const QString& path);

// The texts between "/" separators in order: "a//b/" gives "a", "", "b";
// "/a" gives "", "a".
TDroblePath SplitPathParts(const QString& path);

double Power1024(double exponent);

// value rounded to 2 decimals, shortest form, the locale's decimal separator,
// then a blank: "1,5 " in a Russian locale.
QString FormatSizeNumber(double value);

// "512 байт", "1,5 КБ", "1 МБ": the unit by powers of 1024 of the absolute
// value; a negative size keeps its sign.
QString FormatSizeText(qint64 size);

// stem and the ending Russian grammar asks after count (the count itself is
// not in the result): "диск", "диска", "дисков" for 1, 2, 5 with the endings
// "", "а", "ов".
QString FormatCountWithNoun(const QString& stem, qint64 count, const QString& ending1, const QString& ending2to4,
                            const QString& ending5);
