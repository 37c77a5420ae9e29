#pragma once

// The Windows records that file listings, directory records and time stamps
// are written with (attributes, find data, FILETIME and SYSTEMTIME, the time
// zone), and their filling from what the system tells: lstat, the real-time
// clock and the local time zone.

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// Windows file attribute bits, as the tree stores them.
enum : int {
    FILE_ATTRIBUTE_READONLY = 0x01,
    FILE_ATTRIBUTE_HIDDEN = 0x02,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_ARCHIVE = 0x20,
    FILE_ATTRIBUTE_NORMAL = 0x80,
};

// A point in time as the directory records want it: calendar fields.
struct SYSTEMTIME {
    quint16 wYear = 0;
    quint16 wMonth = 0;
    quint16 wDayOfWeek = 0;
    quint16 wDay = 0;
    quint16 wHour = 0;
    quint16 wMinute = 0;
    quint16 wSecond = 0;
    quint16 wMilliseconds = 0;
};

// 100-nanosecond ticks since 1601-01-01 UTC, the unit of find data times.
using FILETIME = quint64;

// What an enumeration or a caller tells about one name: the wide form.
struct WIN32_FIND_DATAW {
    int dwFileAttributes = 0;
    FILETIME ftCreationTime = 0;
    FILETIME ftLastAccessTime = 0;
    FILETIME ftLastWriteTime = 0;
    quint32 nFileSizeHigh = 0;
    quint32 nFileSizeLow = 0;
    QString cFileName;          // 260 characters at most
    QString cAlternateFileName; // 14 characters at most; empty on this platform
};

// The same in the ANSI code page (Windows-1251).
struct WIN32_FIND_DATAA {
    int dwFileAttributes = 0;
    FILETIME ftCreationTime = 0;
    FILETIME ftLastAccessTime = 0;
    FILETIME ftLastWriteTime = 0;
    quint32 nFileSizeHigh = 0;
    quint32 nFileSizeLow = 0;
    QByteArray cFileName;
    QByteArray cAlternateFileName;
};

// The current zone as minutes: UTC = local + Bias (+ DaylightBias in summer).
struct TIME_ZONE_INFORMATION {
    int Bias = 0;
    int StandardBias = 0;
    int DaylightBias = 0;
};

namespace wintypes {

// FILETIME of a POSIX time.
FILETIME FileTimeFromUnix(qint64 Seconds, qint64 Nanoseconds);
// Calendar time of a FILETIME moved by OffsetSeconds east of UTC.
SYSTEMTIME FileTimeToLocalSystemTime(FILETIME Time, long OffsetSeconds);
FILETIME FileTimeNow();

// Find data of an entry from lstat: links are not followed, so a link is
// neither a folder nor a file here. Name becomes cFileName.
WIN32_FIND_DATAW FindDataFromStat(const QString& Name, const struct stat& St);

// The local zone now: its biases, and the offset in force east of UTC.
struct TTimeZoneNow {
    TIME_ZONE_INFORMATION Information;
    long OffsetSeconds = 0;
};
TTimeZoneNow TimeZoneNow();

} // namespace wintypes
