/*
 * Translates the output options of a preset or job into muxer, video and audio settings for the
 * encoder. Mux, Video and Audio each fill a fresh structure from the options and then apply the
 * DVD values over it where IsDvd holds, so the order of steps inside them matters. The helpers
 * above them map stored names, extensions and rates to what FFmpeg knows. No state is kept between
 * calls.
 */
#include "media/OutputSettings.h"

#include "foundation/VLTypes.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <cmath>

namespace {

// Returns an empty name for an extension outside the table, which leaves the choice to Mux. For
// "mpg" and "mpeg" the video codec decides: MPEG-1 goes into "mpeg", anything else into "vob".
QString MuxerFor(const TOutputOptions& OO)
{
    static const QMap<QString, QString> muxers = {
        {"mp4", "mp4"}, {"m4v", "mp4"},   {"avi", "avi"},  {"mkv", "matroska"}, {"flv", "flv"}, {"f4v", "f4v"},
        {"swf", "swf"}, {"vob", "vob"},   {"asf", "asf"},  {"wmv", "asf"},      {"3gp", "3gp"}, {"3g2", "3g2"},
        {"mov", "mov"}, {"ts", "mpegts"}, {"aac", "adts"}, {"m4a", "ipod"},     {"ac3", "ac3"}, {"flac", "flac"},
        {"mp3", "mp3"}, {"ogg", "ogg"},   {"wav", "wav"},  {"wma", "asf"},      {"dvd", "dvd"},
    };
    QString ext = OO.FileExt.toLower();
    if (ext.startsWith(u'.'))
        ext.remove(0, 1);
    if (!OO.ForceFormat.isEmpty())
        return OO.ForceFormat;
    if (ext == QLatin1String("mpg") || ext == QLatin1String("mpeg"))
        return OO.VideoCodec == QLatin1String("mpeg1video") ? QStringLiteral("mpeg") : QStringLiteral("vob");
    return muxers.value(ext);
}

// The nearest rate an encoder with a fixed list of rates takes.
AVRational Supported(const QString& Codec, AVRational Rate)
{
    // An encoder that is unknown or has no rate list leaves the rate as it is.
    const AVCodec* c = avcodec_find_encoder_by_name(Codec.toUtf8().constData());
    if (!c || !c->supported_framerates || Rate.num <= 0)
        return Rate;
    int best = av_find_nearest_q_idx(Rate, c->supported_framerates);
    return c->supported_framerates[best];
}

// The stored preset names mean these encoder settings today.
void MapVideoPreset(const QString& Preset, TFFVideoSettings& V)
{
    // Only the file name counts, so a preset stored with a folder path still matches.
    QString name = QFileInfo(Preset).fileName();
    if (V.Codec != QLatin1String("libx264"))
        return;
    V.Options << qMakePair(QByteArray("preset"), QByteArray("medium"));
    if (name == QLatin1String("libx264-default")) {
        V.Options << qMakePair(QByteArray("profile"), QByteArray("high"));
    } else {
        // "mobile.ffpreset" and anything unknown: what every phone plays.
        V.Options << qMakePair(QByteArray("profile"), QByteArray("baseline"));
        // The baseline profile has no B-frames.
        V.MaxBFrames = 0;
    }
}

// Older presets may name libfaac; both names lead to FFmpeg's built-in AAC encoder.
QString AudioEncoderName(const QString& Codec)
{
    if (Codec == QLatin1String("libfaac") || Codec == QLatin1String("aac"))
        return QStringLiteral("aac");
    return Codec;
}

} // namespace

double OutputSettings::AspectOf(const QString& Text)
{
    // "16:9" gives 1.777..., and a zero or unreadable side gives 0. A text without a colon is read
    // as a plain number.
    int colon = Text.indexOf(u':');
    if (colon > 0) {
        double a = StrToFloatAnySep(Text.left(colon), 0), b = StrToFloatAnySep(Text.mid(colon + 1), 0);
        return a > 0 && b > 0 ? a / b : 0;
    }
    double v = StrToFloatAnySep(Text, 0);
    return v > 0 ? v : 0;
}

bool OutputSettings::IsDvd(const TOutputOptions& OO)
{
    return OO.FileExt.compare(QLatin1String("dvd"), Qt::CaseInsensitive) == 0;
}

TFFMuxSettings OutputSettings::Mux(const TOutputOptions& OO, const QString& FinalName, const QString& WriteName)
{
    TFFMuxSettings mux;
    mux.FileName = WriteName;
    mux.FormatName = MuxerFor(OO);
    // A final name without an extension gets Matroska straight away. With one, the name stays
    // empty for now so that FFmpeg guesses from it, and Matroska is the last resort.
    if (mux.FormatName.isEmpty())
        mux.FormatName = QFileInfo(FinalName).suffix().isEmpty() ? QStringLiteral("matroska") : QString();
    if (mux.FormatName.isEmpty()) {
        // Chosen by the final name's extension (the ".part" one says nothing).
        const AVOutputFormat* f = av_guess_format(nullptr, QFile::encodeName(FinalName).constData(), nullptr);
        mux.FormatName = f ? QString::fromUtf8(f->name) : QStringLiteral("matroska");
    }
    mux.PacketSize = OO.PacketSize;
    mux.MuxRate = OO.MuxRate;
    mux.MuxDelay = OO.MuxDelay;
    mux.MuxPreload = OO.MuxPreload;
    // Comes last because the DVD values replace even a forced format and the option values copied
    // above.
    if (IsDvd(OO)) {
        mux.FormatName = QStringLiteral("dvd");
        mux.PacketSize = 2048;
        mux.MuxRate = 10080000;
        mux.MuxPreload = 0.5f;
        mux.MuxDelay = 0.7f;
    }
    return mux;
}

AVRational OutputSettings::RateOf(double Rate)
{
    struct Ntsc {
        double shown;
        AVRational exact;
    } ntsc[] = {{23.97, {24000, 1001}}, {23.976, {24000, 1001}}, {29.97, {30000, 1001}}, {59.94, {60000, 1001}}};
    // The tolerance catches rounded texts, such as 23.98, which is 0.004 from 23.976 and becomes
    // 24000/1001. Plain 24 is 0.024 away and 30 is 0.03 from 29.97, so both stay whole.
    for (const Ntsc& n : ntsc)
        if (std::fabs(Rate - n.shown) < 0.006)
            return n.exact;
    return av_d2q(Rate, 100000);
}

TFFVideoSettings OutputSettings::Video(const TOutputOptions& OO, double SourceRate, int FrameHeight)
{
    const bool dvd = IsDvd(OO);
    TFFVideoSettings vs;
    vs.Codec = OO.VideoCodec.isEmpty() ? QStringLiteral("mpeg4") : OO.VideoCodec;
    TPoint size = ParseSizeStr(OO.FrameSize);
    if (size.X > 0 && size.Y > 0) {
        vs.Width = size.X;
        vs.Height = size.Y;
    }
    double rate = StrToFloatAnySep(OO.FrameRate, 0);
    // The options' rate goes first, then the source's, then 25.
    AVRational r = rate > 0 ? RateOf(rate) : RateOf(SourceRate > 0 ? SourceRate : 25);
    bool mpeg12 = vs.Codec == QLatin1String("mpeg1video") || vs.Codec == QLatin1String("mpeg2video");
    TOptionNormType norm = OO.NormType;
    // Only DVD settles an automatic norm, by a height of 480 or not. MPEG-1/2 in another container
    // keeps the rate chosen above while the norm is automatic.
    if (dvd && norm == ntAuto)
        norm = FrameHeight == 480 ? ntNTSC : ntPAL;
    if ((mpeg12 || dvd) && norm == ntPAL)
        r = {25, 1};
    else if ((mpeg12 || dvd) && norm == ntNTSC)
        r = {30000, 1001};
    vs.FrameRate = Supported(vs.Codec, r);
    vs.Bitrate = OO.VideoBitrate;
    vs.MaxRate = OO.VideoMaxRate;
    vs.MinRate = OO.VideoMinRate;
    vs.BufSize = OO.VideoBufSize;
    vs.BitRateTolerance = OO.VideoBitRateTolerance;
    vs.Gop = OO.GroupPictureSize;
    vs.DisplayAspect = AspectOf(OO.FrameAspectRatio);
    if (OO.VideoTag.size() == 4)
        vs.Tag = OO.VideoTag.toLatin1();
    if (dvd) {
        // What every DVD player decodes: at most 9.8 Mbit/s and the VBV
        // buffer of 224 KiB, whatever the preset asked for.
        vs.Codec = QStringLiteral("mpeg2video");
        if (vs.Bitrate <= 0)
            vs.Bitrate = 6000000;
        vs.MaxRate = 9000000;
        vs.MinRate = 0;
        vs.BufSize = 1835008;
        // Both values come to about 0.6 seconds per group: 18 frames at 29.97 or 15 at 25.
        vs.Gop = norm == ntNTSC ? 18 : 15;
    }
    // Has to follow the DVD block: the codec is final by then, so a DVD made from an x264 preset
    // gets no x264 options.
    MapVideoPreset(OO.VideoPreset, vs);
    return vs;
}

TFFAudioSettings OutputSettings::Audio(const TOutputOptions& OO)
{
    TFFAudioSettings as;
    as.Codec = AudioEncoderName(OO.AudioCodec);
    as.SampleRate = OO.AudioSampleRate;
    as.Channels = OO.AudioChannels;
    as.Bitrate = OO.AudioBitrate;
    // Runs before the AAC channel limit, so six-channel AAC on a DVD becomes AC3 and keeps its six
    // channels, while elsewhere it is cut to two.
    if (IsDvd(OO)) {
        as.SampleRate = 48000;
        if (as.Codec != QLatin1String("ac3") && as.Codec != QLatin1String("mp2"))
            as.Codec = QStringLiteral("ac3");
    }
    if (as.Codec == QLatin1String("aac") && as.Channels > 2)
        as.Channels = 2;
    if (OO.AudioTag.size() == 4)
        as.Tag = OO.AudioTag.toLatin1();
    return as;
}
