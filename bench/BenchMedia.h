#pragma once

// What the media benchmarks share: running the ffmpeg program beside our own
// conversion, and timing a piece of work.

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <functional>

namespace BenchMedia {

// ffmpeg with Args, quiet but for errors; true when it succeeded.
inline bool Ffmpeg(const QStringList& Args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + Args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

// Seconds Work took; -1 when it failed.
inline double Timed(const std::function<bool()>& Work)
{
    QElapsedTimer t;
    t.start();
    if (!Work())
        return -1;
    return t.elapsed() / 1000.0;
}

} // namespace BenchMedia
