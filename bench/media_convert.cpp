// Converts generated clips, through the conversion code the Encoder program
// runs and with the ffmpeg program at the same settings in the same run: a
// 1080p one with the catalogue's H.264 720p preset and with the DVD preset,
// and a PAL 4:3 one (720x576, pixels 16:15, Vorbis sound in Matroska) with
// the 720p preset (bordered to 16:9, square pixels) and into a 16:9 DVD title.
//   bench_media_convert [seconds]
#include "av/FFDecoder.h"
#include "bench/BenchMedia.h"
#include "media/JobRunner.h"
#include "media/qx_Presets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using BenchMedia::Ffmpeg;
using BenchMedia::Timed;

namespace {

double Ours(const QString& clip, const QString& out, TOutputOptions oo)
{
    return Timed([&] {
        // The job as the program's pages make it: the source's size and its
        // shape on screen.
        TFFDecoder dec;
        if (!dec.LoadFile(clip))
            return false;
        const TVideoStreamInfo video = dec.VideoStreamInfos(dec.FirstVideoStreamNo());
        auto job = std::make_unique<TTask>();
        job->InputFileName = job->IO.FileName = clip;
        job->OutputFileName = out;
        job->LinkObject = 1;
        job->InputDuration = dec.FileStreamInfo().Duration;
        job->AudioParams.DefaultAudioStream = job->AudioParams.ActiveAudioStream = dec.FindBestAudioStream();
        job->OriginalFrameSize = {video.Width, video.Height};
        job->OriginalAspectRatio = float(video.AspectRatio);
        job->OO = oo;
        dec.CloseFile();
        TLineTasks list;
        list.SetJoinMode(jmNone);
        list.AddTask(std::move(job));
        TLineTasks sent;
        sent.LoadFromString(list.SaveToString());
        bool ok = true;
        TJobRunner runner({nullptr,
                           [&](const QString& e) {
                               fprintf(stderr, "error: %s\n", qPrintable(e));
                               ok = false;
                           },
                           nullptr});
        runner.Run(sent);
        return ok && QFileInfo::exists(out);
    });
}

// Lines ffmpeg prints at its error level decoding File.
int ReadErrors(const QString& File)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("ffmpeg", {"-hide_banner", "-v", "error", "-i", File, "-f", "null", "-"});
    if (!p.waitForFinished(-1))
        return -1;
    return int(QString::fromUtf8(p.readAll()).split(u'\n', Qt::SkipEmptyParts).size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = argc > 1 ? atoi(argv[1]) : 30;
    QTemporaryDir dir;
    QString clip = dir.filePath("clip.mkv");
    printf("making a %d-s 1920x1080 30 fps clip...\n", seconds);
    if (!Ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=%1").arg(seconds), "-f",
                 "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds), "-ac",
                 "2", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "18", "-c:a", "flac", clip}))
        return 1;
    QString pal = dir.filePath("pal.mkv");
    printf("making a %d-s 720x576 (4:3) 25 fps clip with Vorbis sound...\n", seconds);
    if (!Ffmpeg({"-f",      "lavfi",
                 "-i",      QStringLiteral("testsrc2=size=720x576:rate=25:duration=%1").arg(seconds),
                 "-f",      "lavfi",
                 "-i",      QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                 "-ac",     "2",
                 "-aspect", "4:3",
                 "-c:v",    "libx264",
                 "-preset", "ultrafast",
                 "-qp",     "18",
                 "-c:a",    "libvorbis",
                 pal}))
        return 1;

    // The catalogue's MP4 device: H.264 1280x720, 2.5 Mbit/s, AAC.
    TDatabasePresets db;
    db.LoadFromPath(QCoreApplication::applicationDirPath() + "/../apps/velmora/Presets/", QString());
    TOutputOptions hd;
    if (TGroupDevices* g = db.GetGroup(0, 1); g && g->GetDevice(0) && g->GetDevice(0)->GetPreset(0))
        hd = g->GetDevice(0)->GetPreset(0)->OO;
    if (hd.VideoCodec != "libx264" || hd.FrameSize != "1280x720") {
        fprintf(stderr, "the catalogue's MP4 preset is not where it was expected\n");
        return 1;
    }
    TOutputOptions dvd;
    dvd.FileExt = "mpg";
    dvd.VideoCodec = "mpeg2video";
    dvd.TargetType = ttDVD;
    dvd.NormType = ntPAL;
    dvd.FrameSize = "720x576";
    dvd.FrameAspectRatio = "4:3";
    dvd.VideoBitrate = 6000000;
    dvd.AudioCodec = "ac3";
    dvd.AudioChannels = 2;
    dvd.AudioSampleRate = 48000;
    dvd.AudioBitrate = 192000;

    // ffmpeg at the catalogue MP4 preset's settings, after the filters Vf.
    const auto Hd720 = [](const QString& In, const QString& Vf, const QString& Out) {
        return QStringList{"-i",     In,           "-vf",      Vf,      "-r",  "30",   "-c:v",  "libx264", "-preset",
                           "medium", "-profile:v", "baseline", "-bf",   "0",   "-b:v", "2500k", "-c:a",    "aac",
                           "-b:a",   "128k",       "-ar",      "44100", "-ac", "2",    Out};
    };
    // The 16:9 DVD title of the video-DVD page's middle quality.
    TOutputOptions wide = dvd;
    wide.FrameAspectRatio = "16:9";
    wide.VideoBitrate = 5000000;
    wide.AudioBitrate = 224000;

    struct Case {
        const char* name;
        QString clip;
        TOutputOptions oo;
        QString ours, theirs;
        QStringList ffmpeg;
    } cases[] = {
        {"H.264 720p (catalogue MP4)", clip, hd, dir.filePath("ours.mp4"), dir.filePath("ffmpeg.mp4"),
         Hd720(clip, "yadif=deint=interlaced,scale=1280:720", dir.filePath("ffmpeg.mp4"))},
        {"DVD PAL 720x576 (MPEG-2, AC3)",
         clip,
         dvd,
         dir.filePath("ours.mpg"),
         dir.filePath("ffmpeg.mpg"),
         {"-i", clip, "-vf", "yadif=deint=interlaced,scale=720:576", "-target", "pal-dvd", "-b:v", "6000k", "-aspect",
          "4:3", "-c:a", "ac3", "-b:a", "192k", "-ac", "2", dir.filePath("ffmpeg.mpg")}},
        // The 4:3 picture bordered to 960x576 source pixels, then scaled.
        {"PAL 4:3 MKV/Vorbis to 720p", pal, hd, dir.filePath("pal-ours.mp4"), dir.filePath("pal-ffmpeg.mp4"),
         Hd720(pal, "yadif=deint=interlaced,pad=960:576:120:0:black,scale=1280:720,setsar=1",
               dir.filePath("pal-ffmpeg.mp4"))},
        {"PAL 4:3 MKV/Vorbis to DVD 16:9",
         pal,
         wide,
         dir.filePath("pal-ours.mpg"),
         dir.filePath("pal-ffmpeg.mpg"),
         {"-i", pal, "-vf", "yadif=deint=interlaced,pad=960:576:120:0:black,scale=720:576", "-target", "pal-dvd",
          "-b:v", "5000k", "-aspect", "16:9", "-c:a", "ac3", "-b:a", "224k", "-ac", "2",
          dir.filePath("pal-ffmpeg.mpg")}},
    };
    // "read errors": the lines ffmpeg prints at its error level reading each
    // output back (a timestamp met twice, a damaged frame).
    printf("%-32s %10s %10s %8s %12s %12s %12s\n", "conversion", "ours s", "ffmpeg s", "ratio", "ours bytes",
           "ffmpeg bytes", "read errors");
    for (Case& c : cases) {
        double ours = Ours(c.clip, c.ours, c.oo);
        double theirs = Timed([&] { return Ffmpeg(c.ffmpeg); });
        printf("%-32s %10.2f %10.2f %8.2f %12lld %12lld %7d / %-3d\n", c.name, ours, theirs,
               theirs > 0 ? ours / theirs : 0, QFileInfo(c.ours).size(), QFileInfo(c.theirs).size(), ReadErrors(c.ours),
               ReadErrors(c.theirs));
    }
    return 0;
}
