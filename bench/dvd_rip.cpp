// The DVD rip page's two background loads: the preview player playing a
// generated 1080p clip as fast as it can decode and scale it for a 640 x 360
// panel (frames per second; the page needs 30 to keep up with a film), and
// the thumbnail thread on the page's test DVD (605-s film in two chapters, a
// bonus of three chapters, a bonus of one) from start to the last picture.
//
//   bench_dvd_rip [rounds] [work folder]
//
// Media are made by ffmpeg and dvdauthor in a temporary folder under the work
// folder (default: the system's temporary folder) and removed at the end.

#include "av/FFDecoder.h"
#include "foundation/ProgramFolder.h"
#include "media/qx_DvdRipping.h"
#include "media/qx_Player.h"
#include "media/qx_Presets.h"
#include "media/qx_Threads.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

bool Run(const QString& Program, const QStringList& Args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Program, Args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(Program), p.readAll().constData());
        return false;
    }
    return true;
}

QStringList Quiet()
{
    return {"-hide_banner", "-loglevel", "error", "-y"};
}

bool DvdClip(const QString& Path, int Seconds)
{
    QStringList a = Quiet();
    a << "-f"
      << "lavfi"
      << "-i" << QStringLiteral("testsrc=size=352x288:rate=25:duration=%1").arg(Seconds) << "-f"
      << "lavfi"
      << "-i" << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(Seconds) << "-f"
      << "lavfi"
      << "-i" << QStringLiteral("anullsrc=r=48000:cl=stereo:d=%1").arg(Seconds) << "-map"
      << "0:v"
      << "-map"
      << "1:a"
      << "-map"
      << "2:a"
      << "-c:v"
      << "mpeg2video"
      << "-b:v"
      << "400k"
      << "-maxrate"
      << "9000k"
      << "-bufsize"
      << "1835k"
      << "-g"
      << "12"
      << "-aspect"
      << "4:3"
      << "-c:a"
      << "ac3"
      << "-ac"
      << "2"
      << "-b:a"
      << "64k"
      << "-f"
      << "dvd" << Path;
    return Run(QStringLiteral("ffmpeg"), a);
}

bool Join(const QString& Path, const QStringList& Clips)
{
    QFile list(Path + QStringLiteral(".txt"));
    if (!list.open(QIODevice::WriteOnly))
        return false;
    for (const QString& c : Clips)
        list.write(QStringLiteral("file '%1'\n").arg(c).toUtf8());
    list.close();
    QStringList a = Quiet();
    a << "-f"
      << "concat"
      << "-safe"
      << "0"
      << "-i" << list.fileName() << "-map"
      << "0:v"
      << "-map"
      << "0:a"
      << "-c"
      << "copy"
      << "-f"
      << "dvd" << Path;
    return Run(QStringLiteral("ffmpeg"), a);
}

// The page's test DVD.
QString MakeDvd(const QString& Root)
{
    const QString five = Root + "/five.mpg", three = Root + "/three.mpg", two = Root + "/two.mpg";
    if (!DvdClip(five, 5) || !DvdClip(three, 3) || !DvdClip(two, 2))
        return {};
    QStringList fives;
    for (int i = 0; i < 121; ++i)
        fives << five;
    if (!Join(Root + "/film.mpg", fives) || !Join(Root + "/bonus.mpg", {three, two, three}))
        return {};
    QFile xml(Root + "/dvd.xml");
    if (!xml.open(QIODevice::WriteOnly))
        return {};
    xml.write(QStringLiteral("<dvdauthor dest=\"%1/dvd\"><vmgm/><titleset><titles>"
                             "<video format=\"pal\" aspect=\"4:3\"/><audio lang=\"en\"/><audio lang=\"ru\"/>"
                             "<pgc><vob file=\"%1/film.mpg\" chapters=\"0,10:00\"/></pgc>"
                             "<pgc><vob file=\"%1/bonus.mpg\" chapters=\"0,0:03,0:05\"/></pgc>"
                             "<pgc><vob file=\"%2\" chapters=\"0\"/></pgc></titles></titleset></dvdauthor>")
                  .arg(Root, two)
                  .toUtf8());
    xml.close();
    qputenv("VIDEO_FORMAT", "PAL");
    if (!Run(QStringLiteral("dvdauthor"), {"-x", xml.fileName()}))
        return {};
    return Root + "/dvd";
}

// Receives the player's pictures like the page's panel does.
struct Panel : TVideoOutput {
    int frames = 0;
    void ShowFrame(const QImage&, QSize) override { ++frames; }
    QSize OutputSize() const override { return {640, 360}; }
    void UpdatePosition() override {}
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString work =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    QTemporaryDir dir(work + QStringLiteral("/velmora-bench-XXXXXX"));
    if (!dir.isValid())
        return 1;

    // Preview: 10 s of 1080p H.264 with sound, played without pacing.
    const QString clip = dir.filePath(QStringLiteral("hd.mp4"));
    QStringList a = Quiet();
    a << "-f"
      << "lavfi"
      << "-i"
      << "testsrc2=size=1920x1080:rate=25:duration=10"
      << "-f"
      << "lavfi"
      << "-i"
      << "sine=frequency=440:sample_rate=48000:duration=10"
      << "-c:v"
      << "libx264"
      << "-preset"
      << "veryfast"
      << "-pix_fmt"
      << "yuv420p"
      << "-c:a"
      << "aac" << clip;
    if (!Run(QStringLiteral("ffmpeg"), a))
        return 1;
    TFFPlayer::SetUseAudioDevice(false);
    Clock::SetManual(true); // the player waits for no picture's time
    double best = 0;
    for (int r = 0; r < rounds; ++r) {
        TFFDecoder probe;
        probe.LoadFile(clip);
        TInputInfo input;
        input.ReadFromDecoder(probe, nullptr);
        Panel panel;
        TMyFFPlayer player;
        player.SetVideoPanel(&panel);
        QElapsedTimer t;
        t.start();
        player.OpenFile(&input, true);
        while (player.State() != qx_Player::psEnd)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        const double fps = 250.0 / (t.nsecsElapsed() / 1e9);
        std::printf("preview 1080p round %d: %.1f frames/s decoded and scaled, %d shown\n", r + 1, fps, panel.frames);
        best = std::max(best, fps);
    }
    Clock::SetManual(false);
    std::printf("preview 1080p: best %.1f frames/s (goal above 30)\n", best);

    // Thumbnails of the test DVD.
    ProgramPath = QCoreApplication::applicationDirPath() + QStringLiteral("/../apps/velmora/");
    const QString dvd = MakeDvd(dir.path());
    if (dvd.isEmpty())
        return 1;
    double fastest = 1e9;
    for (int r = 0; r < rounds; ++r) {
        TDVDRipper ripper;
        ripper.OpenDVDFolder(dvd);
        TDlgDVDAddThread thread;
        thread.DVDRipper = &ripper;
        int stored = 0;
        thread.OnPreviewStored = [&](int, int) { ++stored; };
        QElapsedTimer t;
        t.start();
        thread.Start();
        while (!thread.Finished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        const double ms = t.nsecsElapsed() / 1e6;
        std::printf("thumbnails round %d: %d pictures in %.0f ms\n", r + 1, stored, ms);
        fastest = std::min(fastest, ms);
    }
    std::printf("thumbnails of the test DVD (3 titles, 6 chapters): best %.0f ms\n", fastest);
    return 0;
}
