// Builds a PAL DVD folder of generated 1080p clips with one menu through the
// DVD builder (menu video, two Encoder programs converting the titles,
// spumux and dvdauthor), and the same titles with ffmpeg's DVD target (two
// at a time) plus dvdauthor, in the same run.
// Rounds alternate between the two so that a change of the machine's load
// falls on both; each prints its phases, the summary the medians.
//   bench_dvd_build [seconds per clip] [clips] [rounds]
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

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace ZelDvdBuilder;

using BenchMedia::Ffmpeg;
using BenchMedia::Timed;

namespace {

// main makes the clips and a menu background once, then every round runs the two lambdas ours and
// theirs, each into a target folder of its own. Job and DvdOptions supply the tasks and the preset
// for the builder; theirs repeats the main settings as ffmpeg arguments. Both lambdas return
// seconds, or -1 on failure, which ends the program with exit code 1. Times and per-round ratios
// are collected for the medians, while the byte counts are simply overwritten and so show the last
// round.
qint64 FolderBytes(const QString& folder)
{
    qint64 n = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
        n += f.size();
    return n;
}

// Fills a task from what the decoder reports about the clip. The decoder lives only in this call;
// the task goes to the caller, who must keep it alive as long as a title points to it.
std::unique_ptr<TTask> Job(const QString& clip)
{
    auto t = std::make_unique<TTask>();
    TFFDecoder dec;
    dec.LoadFile(clip);
    t->InputFileName = t->IO.FileName = clip;
    t->InputDuration = dec.FileStreamInfo().Duration;
    // The cut runs from 0 to the full duration, so the whole clip is converted.
    t->CutInfo = {0, t->InputDuration};
    t->StretchVideo = true;
    const TVideoStreamInfo video = dec.VideoStreamInfos(dec.FirstVideoStreamNo());
    t->OriginalFrameSize = {video.Width, video.Height};
    t->OriginalAspectRatio = float(video.AspectRatio);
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
    // The average and the peak rate are both 5 Mbit/s. theirs passes the same figure as 5000k, and
    // the audio rate below as 224k; change them together or the comparison becomes uneven.
    oo.VideoBitrate = oo.VideoMaxRate = 5000000;
    oo.VideoBufSize = 1835008;
    oo.AudioCodec = "ac3";
    oo.AudioChannels = 2;
    oo.AudioSampleRate = 48000;
    oo.AudioBitrate = 224000;
    return oo;
}

// Takes a copy, so sorting leaves the caller's rounds in order. An even count averages the middle
// pair: 9, 2, 6, 4 sorts to 2, 4, 6, 9 and gives 5. An empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

QString LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    // Keeps the first three fields, the load averages: "0.50 0.40 0.30 1/200 1234" becomes "0.50
    // 0.40 0.30".
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : QStringLiteral("?");
}

// CPU seconds of the finished child processes so far (ffmpeg, dvdauthor).
double ChildCpu()
{
    rusage u{};
    // The kernel adds a child here only once it has ended and been waited for, and the sum never
    // goes back. Callers therefore take a reading before and after and subtract.
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? atoi(argv[1]) : 60;
    const int count = argc > 2 ? atoi(argv[2]) : 3;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    ProgramPath = QCoreApplication::applicationDirPath() + "/../apps/velmora/";
    // Checked before the clips are made, so that a missing Encoder is reported at once.
    if (!QFileInfo::exists(ProgramPath + "Encoder")) {
        fprintf(stderr, "build the Encoder program first (%s)\n", qPrintable(ProgramPath + "Encoder"));
        return 1;
    }
    QTemporaryDir dir;
    // Set before any child process starts, because children inherit the environment as it is at
    // their start.
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    QStringList clips;
    printf("making %d %d-s 1920x1080 25 fps clips...\n", count, seconds);
    // Each clip gets its own tone, 300, 400, 500 Hz and so on, so the titles can be told apart by
    // ear.
    for (int i = 0; i < count; ++i) {
        QString clip = dir.filePath(QStringLiteral("clip%1.mkv").arg(i));
        if (!Ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=%1").arg(seconds),
                     "-f", "lavfi", "-i",
                     QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2").arg(300 + 100 * i).arg(seconds),
                     "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "18", "-c:a", "flac", clip}))
            return 1;
        clips << clip;
    }
    QString page = dir.filePath("page.png");
    // Same size as the PAL frame in DvdOptions.
    QImage picture(720, 576, QImage::Format_RGB32);
    picture.fill(QColor(30, 40, 90));
    picture.save(page);
    TPreset preset(nullptr);
    preset.OO = DvdOptions();

    // Ours: one menu page with a button per title, the titles converted by
    // two Encoders at once. Phases: menu video, conversions, authoring.
    qint64 oursBytes = 0;
    const auto ours = [&](int Round) {
        const QString target = dir.filePath(QStringLiteral("ours%1").arg(Round));
        QDir().mkpath(target);
        // Declared ahead of builder, and so destroyed after it: the builder's titles hold plain
        // pointers to these tasks.
        std::vector<std::unique_ptr<TTask>> jobs;
        TDVDBuilder builder;
        auto menu = std::make_unique<TDVDMenu>();
        menu->SetBackgroundImage(page);
        for (int i = 0; i < count; ++i) {
            auto b = std::make_unique<TDVDButton>();
            // Jump values count from 1, in the order in which the titles are added below.
            b->JumpValue = i + 1;
            b->BoundRect = {80, 80 + 100 * i, 400, 160 + 100 * i};
            // The corners lie 4 pixels inside the rectangle, clockwise from the top left.
            b->Corners = {{84, 84 + 100 * i}, {396, 84 + 100 * i}, {396, 156 + 100 * i}, {84, 156 + 100 * i}};
            menu->AddButton(std::move(b));
        }
        // The move leaves menu empty, so the pointer needed for the titles is fetched back from
        // the builder, which now owns the page.
        TDVDMenu* theMenu = builder.GetMenu(builder.AddMenu(std::move(menu)));
        for (const QString& clip : clips) {
            jobs.push_back(Job(clip));
            auto t = std::make_unique<ZelDvdBuilder::TDVDTitle>();
            t->Task = jobs.back().get();
            t->ParentMenu = theMenu;
            builder.AddTitle(std::move(t));
        }
        bool finished = false;
        QElapsedTimer clock;
        // -1 means not reached yet. Each mark is set once, by the first progress call that meets
        // its condition, and is printed as -1 if none does.
        double menuDone = -1, titlesDone = -1;
        builder.OnProgress = [&](TDVDBuilder* b) {
            if (menuDone < 0 && b->ProgressMenus() >= 100)
                menuDone = clock.elapsed() / 1000.0;
            // The first progress on the DVD itself is taken as the end of the conversions, so
            // authoring is the total less this mark.
            if (titlesDone < 0 && b->ProgressDVD() > 0)
                titlesDone = clock.elapsed() / 1000.0;
        };
        builder.OnFinish = [&](TDVDBuilder*) { finished = true; };
        // Opening the clips and building the menu objects is over by now and is not timed. The
        // progress callback reads this clock, so it has to run before the build starts.
        clock.start();
        const QString started = builder.StartDVDBuild(target + "/", &preset, false);
        // Keeps the Qt event loop turning until OnFinish sets the flag.
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        const double total = clock.elapsed() / 1000.0;
        // Looked at only after the build has finished; any error text makes the round invalid, and
        // main stops.
        if (!builder.Errors().isEmpty()) {
            fprintf(stderr, "build: %s %s\n", qPrintable(started), qPrintable(builder.Errors()));
            return -1.0;
        }
        oursBytes = FolderBytes(builder.FolderTarget() + "/VIDEO_TS");
        printf("  ours   %7.2f s: menu done at %.2f, titles at %.2f, authoring %.2f; load %s\n", total, menuDone,
               titlesDone, total - titlesDone, qPrintable(LoadAverage()));
        return total;
    };

    // ffmpeg, two at a time, then dvdauthor.
    qint64 theirsBytes = 0;
    const auto theirs = [&](int Round) {
        const QString target = dir.filePath(QStringLiteral("theirs%1").arg(Round));
        QElapsedTimer clock;
        const double cpu0 = ChildCpu();
        clock.start();
        QStringList outs;
        bool ok = true;
        // Clips go in pairs: with three, 0 and 1 run together and 2 runs alone. The next pair
        // waits for both of the previous one, so a slower partner holds it up.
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
            // The wait stands first in the condition and ok last, so every process is waited for
            // even after one has failed, and an earlier failure is kept.
            for (auto& p : running)
                ok = p->waitForFinished(-1) && p->exitCode() == 0 && ok;
        }
        const double converted = clock.elapsed() / 1000.0;
        QStringList args{"-o", target, "-t"};
        for (const QString& o : outs)
            args << o;
        QProcess author;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // dvdauthor takes its default video standard from this variable; it is set for these two
        // child processes only.
        env.insert("VIDEO_FORMAT", "PAL");
        author.setProcessEnvironment(env);
        author.start("dvdauthor", args);
        ok = author.waitForFinished(-1) && author.exitCode() == 0 && ok;
        QProcess toc;
        toc.setProcessEnvironment(env);
        // The second call with -T writes the disc's table of contents, which needs the title set
        // from the first call to be in the folder already.
        toc.start("dvdauthor", {"-o", target, "-T"});
        ok = toc.waitForFinished(-1) && toc.exitCode() == 0 && ok;
        const double total = clock.elapsed() / 1000.0;
        if (!ok)
            return -1.0;
        theirsBytes = FolderBytes(target + "/VIDEO_TS");
        printf("  theirs %7.2f s: titles %.2f, authoring %.2f; cpu %.1f s; load %s\n", total, converted,
               total - converted, ChildCpu() - cpu0, qPrintable(LoadAverage()));
        return total;
    };

    // Ours with the CPU time of its Encoders, spumux and dvdauthor, counted
    // once the builder has closed them.
    const auto Ours = [&](int Round) {
        // ours returns after its builder is destroyed, so the second reading comes after that
        // cleanup.
        const double cpu0 = ChildCpu();
        const double seconds = ours(Round);
        printf("         cpu %.1f s\n", ChildCpu() - cpu0);
        return seconds;
    };
    std::vector<double> o, t, ratios;
    for (int r = 0; r < rounds; ++r) {
        printf("round %d\n", r + 1);
        // Alternate which goes first.
        double a = -1, b = -1;
        // Even values of r start with theirs, odd ones with ours; three rounds therefore begin
        // with theirs twice.
        if (r % 2) {
            a = Ours(r);
            b = theirs(r);
        } else {
            b = theirs(r);
            a = Ours(r);
        }
        // One failed side voids the round, and no summary is printed.
        if (a < 0 || b < 0)
            return 1;
        o.push_back(a);
        t.push_back(b);
        ratios.push_back(a / b);
    }
    printf("%-44s %10s %12s\n", "DVD folder (median of rounds)", "seconds", "bytes");
    printf("%-44s %10.2f %12lld\n", "ours (menu + titles, two Encoders)", Median(o), oursBytes);
    printf("%-44s %10.2f %12lld\n", "ffmpeg -target pal-dvd x2 + dvdauthor", Median(t), theirsBytes);
    // The two figures can differ. With ours 100, 110, 130 and theirs 100, 100, 125, the medians
    // give 110 / 100 = 1.10, while the ratios 1.00, 1.10, 1.04 have the median 1.04. The goal is
    // only printed and does not affect the exit code.
    printf("ratio ours / theirs: %.2f, per round median %.2f (goal 1.10 at most); load %s\n", Median(o) / Median(t),
           Median(ratios), qPrintable(LoadAverage()));
    return 0;
}
