/*
 * Turns POSIX times, stat results and the local time zone into their Windows forms.
 * FileTimeFromUnix is the base for the clock and for find data, and FileTimeToLocalSystemTime
 * leads back to calendar fields. That last step takes its zone offset from the caller, in the form
 * TimeZoneNow returns as OffsetSeconds.
 */
#include "platform/WinTypes.h"

#include <algorithm>
#include <ctime>

namespace wintypes {

namespace {

constexpr quint64 kFileTimeUnixEpoch = 116444736000000000ULL; // 1970-01-01 in FILETIME ticks

} // namespace

FILETIME FileTimeFromUnix(qint64 Seconds, qint64 Nanoseconds)
{
    // One second and 500 nanoseconds give 10000005 ticks, to which the epoch is added.
    return quint64(Seconds * 10000000LL + Nanoseconds / 100) + kFileTimeUnixEpoch;
}

SYSTEMTIME FileTimeToLocalSystemTime(FILETIME Time, long OffsetSeconds)
{
    const qint64 ticks = qint64(Time - kFileTimeUnixEpoch);
    // Rounds down for times before 1970 too: tick -1 gives second -1, which leaves 999
    // milliseconds instead of a negative remainder.
    const qint64 seconds = ticks >= 0 ? ticks / 10000000 : (ticks - 9999999) / 10000000;
    const time_t local = time_t(seconds + OffsetSeconds);
    tm t{};
    // The offset is already added, so the UTC conversion is used; localtime_r would apply a zone
    // twice.
    gmtime_r(&local, &t);
    SYSTEMTIME st;
    st.wYear = quint16(t.tm_year + 1900);
    st.wMonth = quint16(t.tm_mon + 1);
    st.wDayOfWeek = quint16(t.tm_wday);
    st.wDay = quint16(t.tm_mday);
    st.wHour = quint16(t.tm_hour);
    st.wMinute = quint16(t.tm_min);
    st.wSecond = quint16(t.tm_sec);
    st.wMilliseconds = quint16((ticks - seconds * 10000000) / 10000);
    return st;
}

FILETIME FileTimeNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

WIN32_FIND_DATAW FindDataFromStat(const QString& Name, const struct stat& St)
{
    WIN32_FIND_DATAW fd;
    if (S_ISDIR(St.st_mode))
        fd.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    else
        fd.dwFileAttributes = (St.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    const quint64 size = S_ISDIR(St.st_mode) ? 0 : quint64(St.st_size);
    // A size of 5368709120 bytes splits into high 1 and low 1073741824.
    fd.nFileSizeHigh = quint32(size >> 32);
    fd.nFileSizeLow = quint32(size);
    fd.ftLastWriteTime = FileTimeFromUnix(St.st_mtim.tv_sec, St.st_mtim.tv_nsec);
    fd.ftLastAccessTime = FileTimeFromUnix(St.st_atim.tv_sec, St.st_atim.tv_nsec);
    // st_ctim is the time of the last status change, which stands in for a creation time.
    fd.ftCreationTime = FileTimeFromUnix(St.st_ctim.tv_sec, St.st_ctim.tv_nsec);
    fd.cFileName = Name;
    return fd;
}

TTimeZoneNow TimeZoneNow()
{
    // Offsets of the zone now, in January and in July: the smaller of the two
    // season offsets is standard time, the larger daylight time.
    const time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    const long current = t.tm_gmtoff;
    tm probe = t;
    probe.tm_mon = 0;
    probe.tm_mday = 15;
    // With -1 mktime works out daylight time for the probed date instead of keeping today's flag.
    probe.tm_isdst = -1;
    tm jan{};
    const time_t tj = mktime(&probe);
    localtime_r(&tj, &jan);
    probe = t;
    probe.tm_mon = 6;
    probe.tm_mday = 15;
    probe.tm_isdst = -1;
    tm jul{};
    const time_t tl = mktime(&probe);
    localtime_r(&tl, &jul);
    const long standard = std::min(jan.tm_gmtoff, jul.tm_gmtoff);
    const long daylight = std::max(jan.tm_gmtoff, jul.tm_gmtoff);
    TTimeZoneNow zone;
    // Windows counts bias westward, so the signs flip: offsets of 7200 and 10800 seconds give Bias
    // -120 and DaylightBias -60.
    zone.Information.Bias = int(-standard / 60);
    zone.Information.StandardBias = 0;
    zone.Information.DaylightBias = int(-(daylight - standard) / 60);
    zone.OffsetSeconds = current;
    return zone;
}

} // namespace wintypes
