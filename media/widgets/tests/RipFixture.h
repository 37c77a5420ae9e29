#pragma once

// The DVD the conversion page's tests work on, made by ffmpeg and dvdauthor
// once per build of the test program: title 1 a film of 605 s in two chapters
// (600 s and 5 s), title 2 a bonus of three chapters (3, 2 and 3 s), title 3 a
// bonus of one chapter (2 s). Every title has an "en" 440 Hz tone and a "ru"
// silence, and one run of times from its start to its end.

#include "av/tests/MediaFixtures.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QFileInfo>

namespace rip_fixture {

// Joins clips into one MPEG-PS file whose times run on across the joins, as
// one authored stream would.
inline QString JoinClips(const QString& Path, const QStringList& Clips)
{
    QString list;
    for (const QString& clip : Clips)
        list += QStringLiteral("file '%1'\n").arg(clip);
    QFile f(Path + QStringLiteral(".txt"));
    f.open(QIODevice::WriteOnly);
    f.write(list.toUtf8());
    f.close();
    media_fixtures::Run(QStringLiteral("ffmpeg"),
                        {"-hide_banner", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0", "-i",
                         Path + QStringLiteral(".txt"), "-map", "0:v", "-map", "0:a", "-c", "copy", "-f", "dvd", Path});
    QFile::remove(Path + QStringLiteral(".txt"));
    return Path;
}

inline QString MakeRipDvd(const QString& Root)
{
    using media_fixtures::MakeDvdClip;
    QString five = MakeDvdClip(Root + QStringLiteral("/five.mpg"), 5);
    QString three = MakeDvdClip(Root + QStringLiteral("/three.mpg"), 3);
    QString two = MakeDvdClip(Root + QStringLiteral("/two.mpg"), 2);
    QStringList fives;
    for (int i = 0; i < 121; ++i)
        fives << five;
    QString film = JoinClips(Root + QStringLiteral("/film.mpg"), fives);
    QString bonus = JoinClips(Root + QStringLiteral("/bonus.mpg"), {three, two, three});
    QString xml = QStringLiteral("<dvdauthor dest=\"%1/dvd\"><vmgm/><titleset><titles>"
                                 "<video format=\"pal\" aspect=\"4:3\"/>"
                                 "<audio lang=\"en\"/><audio lang=\"ru\"/>"
                                 "<pgc><vob file=\"%2\" chapters=\"0,10:00\"/></pgc>"
                                 "<pgc><vob file=\"%3\" chapters=\"0,0:03,0:05\"/></pgc>"
                                 "<pgc><vob file=\"%4\" chapters=\"0\"/></pgc>"
                                 "</titles></titleset></dvdauthor>")
                      .arg(Root, film, bonus, two);
    QFile f(Root + QStringLiteral("/dvd.xml"));
    f.open(QIODevice::WriteOnly);
    f.write(xml.toUtf8());
    f.close();
    media_fixtures::RunDvdauthor(Root + QStringLiteral("/dvd.xml"));
    for (const QString& file : {five, three, two, film, bonus})
        QFile::remove(file);
    return Root + QStringLiteral("/dvd");
}

// The DVD folder, made by the first test that asks and shared by the rest.
inline const QString& RipDvd()
{
    static const QString folder =
        testing_support::SharedFixture(QStringLiteral("rip-dvd"),
                                       [](const QString& Root) {
                                           const QString dvd = MakeRipDvd(Root);
                                           return QFileInfo::exists(dvd + QStringLiteral("/VIDEO_TS/VIDEO_TS.IFO"));
                                       }) +
        QStringLiteral("/dvd");
    return folder;
}

} // namespace rip_fixture
