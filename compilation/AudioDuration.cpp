/*
 * Reads a media file's length through FFmpeg and turns it into text for a list. What opening the
 * file yields is tried first; the streams are probed, which is slower, only if that gives no
 * length. GetAudioDuration answers 0 for a failure at each step, and FormatAudioDuration shows
 * that 0 as "N/A".
 */
#include "compilation/AudioDuration.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <sys/stat.h>

#include <QFile>

#include <memory>

namespace {

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

bool IsRegularLocalFile(const QString& Path)
{
    if (!Path.startsWith(u'/'))
        return false;
    struct stat st {};
    // stat follows links, so a link to a regular file passes.
    return ::stat(QFile::encodeName(Path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

quint64 GetAudioDuration(const QString& Path)
{
    if (!IsRegularLocalFile(Path))
        return 0;
    // Runs once, at the first call that gets this far, and silences FFmpeg's log for the whole
    // process.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;

    AVDictionary* options = nullptr;
    // Only the file protocol: a name never makes the library reach elsewhere.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const QByteArray url = "file:" + QFile::encodeName(Path);
    const int opened = avformat_open_input(&raw, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0 || !raw)
        return 0;
    std::unique_ptr<AVFormatContext, InputCloser> input(raw);
    if (input->duration == AV_NOPTS_VALUE || input->duration <= 0) {
        if (avformat_find_stream_info(input.get(), nullptr) < 0)
            return 0;
    }
    if (input->duration == AV_NOPTS_VALUE || input->duration <= 0)
        return 0;
    // The library counts in AV_TIME_BASE units, which are microseconds.
    static_assert(AV_TIME_BASE == 1000000);
    return quint64(input->duration);
}

QString FormatAudioDuration(quint64 Duration)
{
    if (Duration == 0)
        return QStringLiteral("N/A");
    // 3725900000 gives 3725 s, shown as "01:02:05"; the fraction is dropped.
    const quint64 s = Duration / 1000000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
