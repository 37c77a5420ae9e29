// Builds a PAL DVD folder of generated 1080p clips with one menu through the
// DVD builder (menu video, two Encoder programs converting the titles,
// spumux and dvdauthor), and the same titles with ffmpeg's DVD target (two
// at a time) plus dvdauthor, in the same run.
//   bench_dvd_build [seconds per clip] [clips]
#include "av/FFDecoder.h"
#include "bench/BenchMedia.h"
#include "foundation/ProgramFolder.h"
#include "media/ZelDvdBuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace ZelDvdBuilder;

using BenchMedia::Ffmpeg;
using BenchMedia::Timed;

namespace {

qint64 FolderBytes(const QString& folder)
{
    qint64 n = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
        n += f.size();
    return n;
}

std::unique_ptr<TTask> Job(const QString& clip)
{
    auto t = std::make_unique<TTask>();
    TFFDecoder dec;
    dec.LoadFile(clip);
    t->InputFileName = t->IO.FileName = clip;
    t->InputDuration = dec.FileStreamInfo().Duration;
    t->CutInfo = {0, t->InputDuration};
    t->StretchVideo = true;
    t->OriginalFrameSize = {1920, 1080};
    t->AudioParams.FirstAudioStream = dec.FirstAudioStreamNo();
    t->AudioParams.DefaultAudioStream = t->AudioParams.ActiveAudioStream = dec.FindBestAudioStream();
    return t;
}

// The DVD preset of the video-DVD page at its middle quality: PAL 16:9,
// 5 Mbit/s MPEG-2, AC3.
TOutputOptions DvdOptions()
{
    TOutputOptions oo;
    oo.FileExt = "dvd";
    oo.VideoCodec = "mpeg2video";
    oo.NormType = ntPAL;
    oo.FrameRate = "25";
    oo.FrameSize = "720x576";
    oo.FrameAspectRatio = "16:9";
    oo.VideoBitrate = oo.VideoMaxRate = 5000000;
    oo.VideoBufSize = 1835008;
    oo.AudioCodec = "ac3";
    oo.AudioChannels = 2;
    oo.AudioSampleRate = 48000;
    oo.AudioBitrate = 224000;
    return oo;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int seconds = argc > 1 ? atoi(argv[1]) : 60;
    int count = argc > 2 ? atoi(argv[2]) : 3;
    ProgramPath = QCoreApplication::applicationDirPath() + "/../apps/velmora/";
    if (!QFileInfo::exists(ProgramPath + "Encoder")) {
        fprintf(stderr, "build the Encoder program first (%s)\n", qPrintable(ProgramPath + "Encoder"));
        return 1;
    }
    QTemporaryDir dir;
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    QStringList clips;
    printf("making %d %d-s 1920x1080 25 fps clips...\n", count, seconds);
    for (int i = 0; i < count; ++i) {
        QString clip = dir.filePath(QStringLiteral("clip%1.mkv").arg(i));
        if (!Ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=%1").arg(seconds),
                     "-f", "lavfi", "-i",
                     QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2").arg(300 + 100 * i).arg(seconds),
                     "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "18", "-c:a", "flac", clip}))
            return 1;
        clips << clip;
    }

    // Ours: one menu page with a button per title, the titles converted by
    // two Encoders at once.
    QString page = dir.filePath("page.png");
    QImage picture(720, 576, QImage::Format_RGB32);
    picture.fill(QColor(30, 40, 90));
    picture.save(page);
    QDir().mkpath(dir.filePath("ours"));
    std::vector<std::unique_ptr<TTask>> jobs;
    TDVDBuilder builder;
    auto menu = std::make_unique<TDVDMenu>();
    menu->SetBackgroundImage(page);
    for (int i = 0; i < count; ++i) {
        auto b = std::make_unique<TDVDButton>();
        b->JumpValue = i + 1;
        b->BoundRect = {80, 80 + 100 * i, 400, 160 + 100 * i};
        b->Corners = {{84, 84 + 100 * i}, {396, 84 + 100 * i}, {396, 156 + 100 * i}, {84, 156 + 100 * i}};
        menu->AddButton(std::move(b));
    }
    TDVDMenu* theMenu = builder.GetMenu(builder.AddMenu(std::move(menu)));
    for (const QString& clip : clips) {
        jobs.push_back(Job(clip));
        auto t = std::make_unique<ZelDvdBuilder::TDVDTitle>();
        t->Task = jobs.back().get();
        t->ParentMenu = theMenu;
        builder.AddTitle(std::move(t));
    }
    TPreset preset(nullptr);
    preset.OO = DvdOptions();
    bool finished = false;
    builder.OnFinish = [&](TDVDBuilder*) { finished = true; };
    double ours = Timed([&] {
        QString started = builder.StartDVDBuild(dir.filePath("ours") + "/", &preset, false);
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (!builder.Errors().isEmpty())
            fprintf(stderr, "build: %s %s\n", qPrintable(started), qPrintable(builder.Errors()));
        return builder.Errors().isEmpty();
    });

    // ffmpeg, two at a time, then dvdauthor.
    QString theirs = dir.filePath("theirs");
    double ffmpeg = Timed([&] {
        QStringList outs;
        bool ok = true;
        for (int i = 0; i < count; i += 2) {
            std::vector<std::unique_ptr<QProcess>> running;
            for (int k = i; k < std::min(count, i + 2); ++k) {
                outs << dir.filePath(QStringLiteral("t%1.mpg").arg(k));
                auto p = std::make_unique<QProcess>();
                p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
                p->start("ffmpeg",
                         {"-hide_banner", "-loglevel", "error", "-y", "-i", clips[k], "-target", "pal-dvd", "-aspect",
                          "16:9", "-b:v", "5000k", "-c:a", "ac3", "-b:a", "224k", "-ac", "2", outs.last()});
                running.push_back(std::move(p));
            }
            for (auto& p : running)
                ok = p->waitForFinished(-1) && p->exitCode() == 0 && ok;
        }
        QStringList args{"-o", theirs, "-t"};
        for (const QString& o : outs)
            args << o;
        QProcess author;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VIDEO_FORMAT", "PAL");
        author.setProcessEnvironment(env);
        author.start("dvdauthor", args);
        ok = author.waitForFinished(-1) && author.exitCode() == 0 && ok;
        QProcess toc;
        toc.setProcessEnvironment(env);
        toc.start("dvdauthor", {"-o", theirs, "-T"});
        return toc.waitForFinished(-1) && toc.exitCode() == 0 && ok;
    });

    printf("%-44s %10s %12s\n", "DVD folder", "seconds", "bytes");
    printf("%-44s %10.2f %12lld\n", "ours (menu + titles, two Encoders)", ours,
           FolderBytes(builder.FolderTarget() + "/VIDEO_TS"));
    printf("%-44s %10.2f %12lld\n", "ffmpeg -target pal-dvd x2 + dvdauthor", ffmpeg, FolderBytes(theirs + "/VIDEO_TS"));
    printf("ratio ours / theirs: %.2f (goal 1.10 at most)\n", ffmpeg > 0 ? ours / ffmpeg : 0);
    return 0;
}
