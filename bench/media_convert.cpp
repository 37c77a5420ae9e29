// Converts a generated 1080p 30-s clip with the catalogue's H.264 720p preset
// and with the DVD preset, through the conversion code the Encoder program
// runs, and with the ffmpeg program at the same settings in the same run.
//   bench_media_convert [seconds]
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
        auto job = std::make_unique<TTask>();
        job->InputFileName = job->IO.FileName = clip;
        job->OutputFileName = out;
        job->LinkObject = 1;
        job->AudioParams.DefaultAudioStream = job->AudioParams.ActiveAudioStream = 1;
        job->OriginalFrameSize = {1920, 1080};
        job->OO = oo;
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

    struct Case {
        const char* name;
        TOutputOptions oo;
        QString ours, theirs;
        QStringList ffmpeg;
    } cases[] = {
        {"H.264 720p (catalogue MP4)",
         hd,
         dir.filePath("ours.mp4"),
         dir.filePath("ffmpeg.mp4"),
         {"-i",
          clip,
          "-vf",
          "yadif=deint=interlaced,scale=1280:720",
          "-r",
          "30",
          "-c:v",
          "libx264",
          "-preset",
          "medium",
          "-profile:v",
          "baseline",
          "-bf",
          "0",
          "-b:v",
          "2500k",
          "-c:a",
          "aac",
          "-b:a",
          "128k",
          "-ar",
          "44100",
          "-ac",
          "2",
          dir.filePath("ffmpeg.mp4")}},
        {"DVD PAL 720x576 (MPEG-2, AC3)",
         dvd,
         dir.filePath("ours.mpg"),
         dir.filePath("ffmpeg.mpg"),
         {"-i", clip, "-vf", "yadif=deint=interlaced,scale=720:576", "-target", "pal-dvd", "-b:v", "6000k", "-aspect",
          "4:3", "-c:a", "ac3", "-b:a", "192k", "-ac", "2", dir.filePath("ffmpeg.mpg")}},
    };
    printf("%-32s %10s %10s %8s %12s %12s\n", "conversion", "ours s", "ffmpeg s", "ratio", "ours bytes",
           "ffmpeg bytes");
    for (Case& c : cases) {
        double ours = Ours(clip, c.ours, c.oo);
        double theirs = Timed([&] { return Ffmpeg(c.ffmpeg); });
        printf("%-32s %10.2f %10.2f %8.2f %12lld %12lld\n", c.name, ours, theirs, theirs > 0 ? ours / theirs : 0,
               QFileInfo(c.ours).size(), QFileInfo(c.theirs).size());
    }
    return 0;
}
