/*
 * Prepares the data for a video disc: encoder settings, size estimates, folder checks and one task
 * per source file. MakeDvdPreset and EstimateDvdBytes read the same quality table through Row, so
 * the estimate follows the rates the preset asks for. EstimateDisc walks down that table until the
 * videos fit. CreateVideoTask borrows the caller's decoder, closing whatever it had open and
 * closing the new file once it has been read.
 */
#include "media/videodvd/VideoDvdPlan.h"

#include "av/FFDecoder.h"
#include "foundation/ZelImageUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace videodvd {

// The texts repeat the rates and codecs of QualityRows by index, so the two tables must be changed
// together.
const char* const QualityTexts[5] = {"Высокое (9000 Кбит/с, AC3 Stereo)", "Хорошее (7000 КБит/с, AC3 Stereo)",
                                     "Среднее (5000 КБит/с, AC3 Stereo)", "Среднее (4000 КБит/с,  MPEG2 Stereo)",
                                     "Низкое (3000 КБит/с, MPEG2 Stereo)"};

namespace {

struct TQualityRow {
    const char* AudioCodec;
    int VideoRate;
    int BufSize;
};
constexpr TQualityRow QualityRows[5] = {{"ac3", 9000000, 4000000},
                                        {"ac3", 7000000, 3000000},
                                        {"ac3", 5000000, 2500000},
                                        {"mp2", 4000000, 1835000},
                                        {"mp2", 3000000, 1835000}};
constexpr int AudioRate = 224000;

const TQualityRow& Row(int Quality)
{
    // Any index outside 0 to 3, negative ones included, gives the last and lowest row.
    return QualityRows[Quality >= 0 && Quality < 4 ? Quality : 4];
}

QString Folder(const QString& Path)
{
    return QDir::fromNativeSeparators(Path.trimmed());
}

// A menu shows a picture button at most as wide as its frame.
constexpr int kPreviewWidth = 720;

// The preview of a frame: the picture as a screen shows it (Aspect: its
// width / height, 0 when unknown: square pixels), whole and centred in a
// 16:9 picture with black bars, the shape of the menus' picture buttons;
// no wider than a DVD frame.
QImage FitPreview(const QImage& Frame, double Aspect)
{
    const int h = Frame.height();
    // Non-square pixels are undone by deriving the width from the height: 720 x 576 at 4:3 counts
    // as 768 x 576. An unusable aspect falls back to the stored width.
    const int w = Aspect > 0 && std::isfinite(Aspect) ? std::max(1, int(std::nearbyint(h * Aspect))) : Frame.width();
    // The width of the 16:9 box that holds the whole picture. For 768 x 576 it is 1024, scaled by
    // 720 / 1024 to a box of 720 x 405; smaller pictures are not enlarged.
    const double wide = std::max(double(w), h * 16.0 / 9);
    const double scale = std::min(1.0, kPreviewWidth / wide);
    const int boxW = std::max(16, int(std::nearbyint(wide * scale)));
    const int boxH = std::max(9, int(std::nearbyint(wide * scale * 9 / 16)));
    QImage out(boxW, boxH, QImage::Format_ARGB32);
    out.fill(QColor(Qt::black));
    const TRect at = FitAspectRect({0, 0, boxW, boxH}, w, h, 2, 2);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(at.Left, at.Top, at.Width(), at.Height()), Frame);
    return out;
}

} // namespace

std::unique_ptr<TPreset> MakeDvdPreset(const TDvdChoices& Choices)
{
    auto p = std::make_unique<TPreset>(nullptr);
    p->Default = true;
    TOutputOptions& oo = p->OO;
    oo.FileExt = "dvd";
    oo.VideoCodec = "mpeg2video";
    oo.AudioSampleRate = 48000;
    oo.AudioChannels = 2;
    oo.AudioBitrate = AudioRate;
    // Only Type 1 selects NTSC and only Aspect 0 selects 16:9; other values mean PAL and 4:3.
    const bool ntsc = Choices.Type == 1;
    oo.NormType = ntsc ? ntNTSC : ntPAL;
    oo.FrameRate = ntsc ? "29.97" : "25";
    oo.FrameSize = ntsc ? "720x480" : "720x576";
    oo.FrameAspectRatio = Choices.Aspect == 0 ? "16:9" : "4:3";
    const TQualityRow& r = Row(Choices.Quality);
    oo.AudioCodec = r.AudioCodec;
    // Equal target, maximum and minimum rates ask for a constant bit rate, which the size estimate
    // counts on.
    oo.VideoBitrate = oo.VideoMaxRate = oo.VideoMinRate = r.VideoRate;
    oo.VideoBufSize = r.BufSize;
    return p;
}

qint64 EstimateDvdBytes(qint64 DurationUs, int Quality)
{
    // Video plus audio rate times seconds: one hour at quality 0 is 9224000 x 3600 bits, or
    // 4150800000 bytes.
    const double bits = (double(Row(Quality).VideoRate) + AudioRate) * double(DurationUs) / 1000000.0;
    return qint64(std::nearbyint(bits)) / 8;
}

TDiscEstimate EstimateDisc(qint64 DurationUs, qint64 Capacity, int Quality, bool Automatic)
{
    TDiscEstimate e{EstimateDvdBytes(DurationUs, Quality), Quality};
    if (Automatic)
        while (e.Bytes > Capacity && e.Quality < 4) {
            ++e.Quality;
            e.Bytes = EstimateDvdBytes(DurationUs, e.Quality);
        }
    return e;
}

QString DiscFullMessage(bool Automatic)
{
    return QStringLiteral("Свободное место на DVD-диске закончилось. ") + QStringLiteral("\r\n") +
           (Automatic ? QStringLiteral("Вы можете выбрать диск большей ёмкости или удалить часть видеороликов")
                      : QStringLiteral("Вы можете выбрать диск большей ёмкости или изменить качество видео."));
}

QString CheckVideoTSFolder(const QString& Path)
{
    const QString f = Folder(Path);
    // The file is looked for directly in the folder, so the parent of VIDEO_TS is refused. An
    // empty result means the folder is accepted.
    if (!f.isEmpty() && QFileInfo(f).isDir() && QFileInfo::exists(QDir(f).filePath(QStringLiteral("VIDEO_TS.IFO"))))
        return {};
    return f.isEmpty() ? QStringLiteral("Для продолжения необходимо выбрать папки VIDEO_TS и AUDIO_TS.")
                       : QStringLiteral("Не удалось найти DVD в указанной папке.");
}

QString CheckBDMVFolder(const QString& Path)
{
    const QString f = Folder(Path);
    // As above, index.bdmv must lie in the chosen folder itself.
    if (!f.isEmpty() && QFileInfo(f).isDir() && QFileInfo::exists(QDir(f).filePath(QStringLiteral("index.bdmv"))))
        return {};
    return f.isEmpty() ? QStringLiteral("Для продолжения необходимо выбрать папку BDMV.")
                       : QStringLiteral("Не удалось найти Blu-ray в указанной папке.");
}

std::unique_ptr<TTask> CreateVideoTask(const QString& FileName, TFFDecoder& Decoder, bool DontCareFileExist)
{
    if (!DontCareFileExist && !QFileInfo(FileName).isFile())
        return nullptr;
    Decoder.CloseFile();
    if (!Decoder.LoadFile(FileName))
        return nullptr;
    const qint64 duration = Decoder.FileStreamInfo().Duration;
    // A source without a known length or a video stream gives no task.
    if (duration <= 0 || Decoder.VideoStreamCount() < 1) {
        Decoder.CloseFile();
        return nullptr;
    }
    TInputInfo input;
    input.ReadFromDecoder(Decoder, nullptr);
    auto t = std::make_unique<TTask>();
    t->InputDuration = duration;
    t->InputFileName = t->IO.FileName = FileName;
    t->IO = input.IO;
    // Copying input.IO has just replaced the name set above, so it is set again.
    t->IO.FileName = FileName;
    t->AudioParams = input.AudioParams;
    t->State = psNone;
    t->LinkObject = 0;
    t->SplitType = stNone;
    t->SplitValue = 0;
    t->CutInfo = {0, duration};
    t->StretchVideo = true;
    const TVideoStreamInfo first = Decoder.VideoStreamInfos(Decoder.FirstVideoStreamNo());
    // The last stream supplies the codec name and the task's aspect ratio, the first one the frame
    // size and the preview.
    const TVideoStreamInfo last = input.VideoStreams.empty() ? first : input.VideoStreams.back();
    // Drops a bracketed suffix: "h264 (High)" becomes "h264".
    const qsizetype bracket = last.CodecName.indexOf(QLatin1Char('('));
    t->InputVideoCodec = (bracket < 0 ? last.CodecName : last.CodecName.left(bracket)).trimmed();
    t->OriginalFrameSize = {first.Width, first.Height};
    t->OriginalAspectRatio = float(last.AspectRatio);

    // The frame a twentieth into the video stands for it (the first frame
    // when the frame count is unknown).
    const qint64 streamUs = first.Duration > 0 ? first.Duration : duration;
    const qint64 frames = first.FrameRate > 0 ? qint64(std::nearbyint(double(streamUs) / 1e6 * first.FrameRate)) : 0;
    // 60 seconds at 25 frames per second are 1500 frames; frame 75 lies at 3000000 microseconds.
    // The integer division gives 0 for fewer than 20 frames.
    const qint64 target =
        frames > 0 ? qint64(std::nearbyint(double(frames / 20) / double(frames) * double(duration))) : 0;
    const QImage frame = Decoder.DecodeVideoPicture(target);
    // A frame that cannot be decoded only costs the preview; the task is still returned.
    if (!frame.isNull()) {
        const QImage part = FitPreview(frame, first.AspectRatio);
        auto bmp = std::make_unique<TBitmap32>();
        bmp->SetSize(part.width(), part.height());
        // Copied row by row, as the two bitmaps may pad their rows differently. FitPreview's
        // ARGB32 format makes the 4 bytes per pixel right.
        for (int y = 0; y < part.height(); ++y)
            std::memcpy(bmp->ScanLine(y), part.constScanLine(y), size_t(part.width()) * 4);
        t->PreviewBitmap = std::move(bmp);
    }
    Decoder.CloseFile();
    return t;
}

QString VideoCaption(const QString& FileName, bool Short)
{
    const QString base = QFileInfo(QDir::fromNativeSeparators(FileName)).completeBaseName();
    // "Holiday2024.avi" becomes "Holiday2...", while a name of exactly 8 characters stays whole.
    if (Short && base.size() > 8)
        return base.left(8) + QStringLiteral("...");
    return base;
}

} // namespace videodvd
