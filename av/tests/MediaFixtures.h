#pragma once

// Test media made on the spot with the ffmpeg and dvdauthor programs: short
// clips from FFmpeg's test sources and a small DVD-video folder.

#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace media_fixtures {

inline bool Run(const QString& program, const QStringList& args, QString* output = nullptr, int timeoutMs = 300000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return false;
    QString text = QString::fromUtf8(p.readAll());
    if (output)
        *output = text;
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << text.toStdString();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs dvdauthor on the authoring description XmlFile (a PAL disc: the
// tool's default norm is taken from the environment); a failure fails the
// test with dvdauthor's own words.
inline bool RunDvdauthor(const QString& XmlFile)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VIDEO_FORMAT"), QStringLiteral("PAL"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("dvdauthor"), {"-x", XmlFile});
    p.waitForFinished(300000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A clip of testsrc video and a sine tone, written by ffmpeg with extraArgs
// (codecs and container); seconds long at size and rate.
inline QString MakeClip(const QString& path, double seconds, const QString& size = QStringLiteral("320x240"),
                        int rate = 25, const QStringList& extraArgs = {})
{
    QStringList args{
        "-hide_banner", "-loglevel",
        "error",        "-y",
        "-f",           "lavfi",
        "-i",           QStringLiteral("testsrc=size=%1:rate=%2:duration=%3").arg(size).arg(rate).arg(seconds),
        "-f",           "lavfi",
        "-i",           QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds),
        "-ac",          "2"};
    args << (extraArgs.isEmpty() ? QStringList{"-c:v", "mpeg4", "-q:v", "5", "-c:a", "mp2"} : extraArgs) << path;
    Run(QStringLiteral("ffmpeg"), args);
    return path;
}

// How a video file shows its picture: the stored frame, its sample aspect
// ratio as ffprobe reads it, and the extent of the picture inside the frame
// (the rows and columns that are not black border) in frame FrameNo as
// ffmpeg decodes it. Test pictures have no black row or column of their own.
struct Picture {
    int width = 0, height = 0;
    QString sar; // "1:1", "64:45"; empty when unknown
    int pictureWidth = 0, pictureHeight = 0;

    // The picture's width / height as a screen shows it; 0 when unknown.
    double Shown() const
    {
        const int colon = sar.indexOf(u':');
        const double num = sar.left(colon).toDouble(), den = sar.mid(colon + 1).toDouble();
        return colon > 0 && num > 0 && den > 0 && pictureHeight > 0 ? pictureWidth * num / den / pictureHeight : 0;
    }
};

inline Picture MeasurePicture(const QString& File, int FrameNo = 3)
{
    Picture p;
    QString probed;
    Run(QStringLiteral("ffprobe"),
        {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height,sample_aspect_ratio", "-of",
         "csv=p=0", File},
        &probed);
    const QStringList values = probed.trimmed().split(u',');
    if (values.size() < 3)
        return p;
    p.width = values[0].toInt();
    p.height = values[1].toInt();
    if (values[2].contains(u':') && !values[2].startsWith(u'0'))
        p.sar = values[2];
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-i", File, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(FrameNo), "-frames:v", "1",
                  "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    ffmpeg.waitForFinished(300000);
    const QByteArray luma = ffmpeg.readAllStandardOutput();
    if (p.width <= 0 || p.height <= 0 || luma.size() != qsizetype(p.width) * p.height)
        return p;
    // Black borders are at 16; any row or column of a picture rises well above.
    auto at = [&](int x, int y) { return uchar(luma[qsizetype(y) * p.width + x]); };
    int left = p.width, right = -1, top = p.height, bottom = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (at(x, y) > 48) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right >= left && bottom >= top) {
        p.pictureWidth = right - left + 1;
        p.pictureHeight = bottom - top + 1;
    }
    return p;
}

// A DVD-ready MPEG-PS clip: PAL 352x288, AC3 "en" 440 Hz tone then AC3 "ru" silence.
inline QString MakeDvdClip(const QString& path, double seconds)
{
    QStringList args{"-hide_banner",
                     "-loglevel",
                     "error",
                     "-y",
                     "-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("testsrc=size=352x288:rate=25:duration=%1").arg(seconds),
                     "-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds),
                     "-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("anullsrc=r=48000:cl=stereo:d=%1").arg(seconds),
                     "-map",
                     "0:v",
                     "-map",
                     "1:a",
                     "-map",
                     "2:a",
                     "-c:v",
                     "mpeg2video",
                     "-b:v",
                     "400k",
                     "-maxrate",
                     "9000k",
                     "-bufsize",
                     "1835k",
                     "-g",
                     "12",
                     "-aspect",
                     "4:3",
                     "-c:a",
                     "ac3",
                     "-ac",
                     "2",
                     "-b:a",
                     "64k",
                     "-f",
                     "dvd",
                     path};
    Run(QStringLiteral("ffmpeg"), args);
    return path;
}

// A VIDEO_TS folder under root: title 1 a film of 121 cells of a 5-s clip
// (605 s, one chapter), title 2 a bonus of three chapters of 3, 2 and 3 s.
// Audio: "en" tone first, "ru" silence second. Returns the DVD folder.
inline QString MakeDvdFolder(const QString& root)
{
    QString five = MakeDvdClip(root + QStringLiteral("/five.mpg"), 5);
    QString three = MakeDvdClip(root + QStringLiteral("/three.mpg"), 3);
    QString two = MakeDvdClip(root + QStringLiteral("/two.mpg"), 2);
    QString xml = QStringLiteral("<dvdauthor dest=\"%1/dvd\"><vmgm/><titleset><titles>"
                                 "<video format=\"pal\" aspect=\"4:3\"/>"
                                 "<audio lang=\"en\"/><audio lang=\"ru\"/><pgc>")
                      .arg(root);
    for (int i = 0; i < 121; ++i)
        xml += QStringLiteral("<vob file=\"%1\" chapters=\"%2\"/>").arg(five, i == 0 ? QStringLiteral("0") : QString());
    xml.replace(QStringLiteral(" chapters=\"\""), QString());
    xml += QStringLiteral("</pgc><pgc><vob file=\"%1\" chapters=\"0\"/><vob file=\"%2\" chapters=\"0\"/>"
                          "<vob file=\"%1\" chapters=\"0\"/></pgc></titles></titleset></dvdauthor>")
               .arg(three, two);
    QFile f(root + QStringLiteral("/dvd.xml"));
    f.open(QIODevice::WriteOnly);
    f.write(xml.toUtf8());
    f.close();
    RunDvdauthor(root + QStringLiteral("/dvd.xml"));
    QFile::remove(five);
    QFile::remove(three);
    QFile::remove(two);
    return root + QStringLiteral("/dvd");
}

// One DVD folder for a whole test suite: dvdauthor takes a few seconds.
class DvdFolderSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new testing_support::TempFolder;
        folder = new QString(MakeDvdFolder(dir->Path()));
    }
    static void TearDownTestSuite()
    {
        delete folder;
        delete dir;
        folder = nullptr;
        dir = nullptr;
    }
    static inline testing_support::TempFolder* dir = nullptr;
    static inline QString* folder = nullptr;
};

} // namespace media_fixtures
