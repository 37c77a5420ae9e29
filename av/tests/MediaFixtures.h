#pragma once

// Test media made on the spot with the ffmpeg and dvdauthor programs: short
// clips from FFmpeg's test sources and a small DVD-video folder.

#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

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
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VIDEO_FORMAT"), QStringLiteral("PAL"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("dvdauthor"), {"-x", root + QStringLiteral("/dvd.xml")});
    p.waitForFinished(300000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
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
