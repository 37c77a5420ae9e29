// The Encoder's work judged from outside, as a user finds its files: sources
// that end before their data does (a scratched or badly copied DVD, a file
// copied only in part), and DVD titles ripped chapter by chapter.
#include "media/JobRunner.h"
#include "media/qx_DvdRipping.h"
#include "media/tests/DvdFixtures.h"
#include "media/tests/EncodeRunTest.h"

#include <QDir>
#include <QFile>

using namespace encode_run;
using testing_support::TempFolder;

namespace {

struct Outcome {
    std::vector<EncoderProtocol::TProgressReport> reports;
    QStringList errors;
    int Last() const { return reports.empty() ? int(psNone) : reports.back().State; }
};

// Runs one job through the job-list text, as the Encoder gets it.
Outcome RunJob(std::unique_ptr<TTask> Job)
{
    Outcome o;
    TJobRunner runner({[&](const EncoderProtocol::TProgressReport& r) { o.reports.push_back(r); },
                       [&](const QString& e) { o.errors << e; }, nullptr});
    TLineTasks list;
    list.SetJoinMode(jmNone);
    list.AddTask(std::move(Job));
    TLineTasks sent;
    sent.LoadFromString(list.SaveToString());
    runner.Run(sent);
    return o;
}

// A rip job as the DVD page makes it: the title's first sound in stereo,
// the picture deinterlaced, to a small MP4.
std::unique_ptr<TTask> RipJob(const QString& Dvd, int FromChapter, int ToChapter, const QString& Output)
{
    TDVDParam p;
    p.AudioID = 0x80;
    p.AudioChannels = 2;
    p.deinterlace = -1;
    return Job(MakeOpenDVDName(Dvd, 0, FromChapter, ToChapter, p), Output, 1, QuickMp4());
}

// A copy of a DVD folder whose title VOB keeps only its first KeepBytes.
QString CutDvd(const TempFolder& Dir, const QString& Name, qint64 KeepBytes)
{
    const QString videoTs = Dir.File(Name + QStringLiteral("/VIDEO_TS"));
    QDir().mkpath(videoTs);
    const QDir from(dvd_fixtures::FlashBeepDvd() + QStringLiteral("/VIDEO_TS"));
    for (const QString& file : from.entryList(QDir::Files))
        QFile::copy(from.filePath(file), videoTs + u'/' + file);
    QFile vob(videoTs + QStringLiteral("/VTS_01_1.VOB"));
    EXPECT_TRUE(vob.resize(KeepBytes));
    return Dir.File(Name);
}

qint64 VobSize()
{
    return QFileInfo(dvd_fixtures::FlashBeepDvd() + QStringLiteral("/VIDEO_TS/VTS_01_1.VOB")).size();
}

// A copy of File that keeps only its first KeepBytes.
QString CutFile(const QString& File, const QString& Copy, qint64 KeepBytes)
{
    QFile::copy(File, Copy);
    QFile f(Copy);
    EXPECT_TRUE(f.resize(KeepBytes));
    return Copy;
}

void ExpectFailedWithoutFiles(const Outcome& O, const QString& Output, const QString& Reason)
{
    ASSERT_EQ(O.errors.size(), 1) << "the job ended as if it were done";
    EXPECT_TRUE(O.errors[0].contains(Reason)) << O.errors[0].toStdString();
    EXPECT_EQ(O.Last(), psStop);
    for (const auto& r : O.reports)
        EXPECT_NE(r.State, psFinish);
    EXPECT_FALSE(QFileInfo::exists(Output)) << "a short file under the output's name";
    EXPECT_FALSE(QFileInfo::exists(Output + QStringLiteral(".part")));
}

} // namespace

// A title whose VOB lost its end (a scratch, a copy broken off): the sectors
// the IFO names cannot be read, and the rip fails saying so instead of
// finishing a short file. The whole disc converts in full.
TEST(RipSources, ADvdTitleThatCannotBeReadToItsEndFailsItsJob)
{
    TempFolder dir;
    const qint64 size = VobSize();
    ASSERT_GT(size, 200 * 2048);
    const struct {
        const char* what;
        qint64 keep;
    } cuts[] = {
        {"half of the VOB", size / 2 / 2048 * 2048},
        {"50 sectors short", size - 50 * 2048},
        {"1 sector short", size - 2048},
    };
    int n = 0;
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.what);
        const QString dvd = CutDvd(dir, QStringLiteral("dvd%1").arg(++n), c.keep);
        const QString out = dir.File(QStringLiteral("title%1.mp4").arg(n));
        ExpectFailedWithoutFiles(RunJob(RipJob(dvd, 1, 2, out)), out, QStringLiteral("Ошибка чтения DVD"));
    }

    const QString out = dir.File(QStringLiteral("whole.mp4"));
    const Outcome whole = RunJob(RipJob(dvd_fixtures::FlashBeepDvd(), 1, 2, out));
    EXPECT_TRUE(whole.errors.isEmpty()) << whole.errors.join(u'\n').toStdString();
    EXPECT_EQ(whole.Last(), psFinish);
    EXPECT_NEAR(Duration(out), 8.0, 0.1);
}

// A file whose container names its samples (an MP4's sample table, an
// AVI's index) but which ends before they do, cut in the middle or short of
// its last bytes, fails its job. A file without such a table (an MPEG transport
// stream, as recorders write them) has no length to fall short of: cut, it
// converts what it holds. Whole files convert in full, their last frames as
// short as they are.
TEST(RipSources, AFileThatEndsBeforeItsDataFailsItsJob)
{
    TempFolder dir;
    const QString mp4 = media_fixtures::MakeClip(
        dir.File("clip.mp4"), 3, "320x240", 25,
        {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart"});
    const QString avi = media_fixtures::MakeClip(dir.File("clip.avi"), 3);
    const QString ts = media_fixtures::MakeClip(dir.File("clip.ts"), 3, "320x240", 25,
                                                {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"});
    const qint64 mp4Size = QFileInfo(mp4).size();
    const struct {
        const char* what;
        QString source;
        qint64 keep;
    } cuts[] = {
        {"MP4 cut in half", mp4, mp4Size / 2},
        {"MP4 2 KiB short", mp4, mp4Size - 2048},
        {"AVI cut in half", avi, QFileInfo(avi).size() / 2},
    };
    int n = 0;
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("cut%1.%2").arg(++n).arg(QFileInfo(c.source).suffix());
        const QString source = CutFile(c.source, dir.File(name), c.keep);
        const QString out = dir.File(QStringLiteral("out%1.mp4").arg(n));
        ExpectFailedWithoutFiles(RunJob(Job(source, out, 1, QuickMp4())), out, QStringLiteral("обрезан"));
    }

    const struct {
        const char* what;
        QString source;
        double seconds;
    } whole[] = {
        {"whole MP4", mp4, 3.0},
        {"whole transport stream", ts, 3.0},
        {"transport stream cut in half", CutFile(ts, dir.File("half.ts"), QFileInfo(ts).size() / 2 / 188 * 188), 1.5},
    };
    for (const auto& w : whole) {
        SCOPED_TRACE(w.what);
        const QString out = dir.File(QStringLiteral("out%1.mp4").arg(++n));
        const Outcome o = RunJob(Job(w.source, out, 1, QuickMp4()));
        EXPECT_TRUE(o.errors.isEmpty()) << o.errors.join(u'\n').toStdString();
        EXPECT_EQ(o.Last(), psFinish);
        EXPECT_NEAR(Duration(out), w.seconds, 0.3);
    }
}

// Chapters ripped one by one from one VOB: each file has sound over its whole
// length, in step with its picture from the first frame (its first beep
// with its first flash, 0.8 s in), neither missing its last sound nor
// opening with the end of the chapter before. The whole title stays in step.
TEST(RipSources, EachChapterKeepsItsOwnSound)
{
    TempFolder dir;
    const struct {
        const char* what;
        int from, to;
        double length;
    } parts[] = {
        {"chapter 1", 1, 1, 4.0},
        {"chapter 2", 2, 2, 4.0},
        {"whole title", 1, 2, 8.0},
    };
    for (const auto& p : parts) {
        SCOPED_TRACE(p.what);
        const QString out = dir.File(QStringLiteral("chapter%1-%2.mp4").arg(p.from).arg(p.to));
        const Outcome o = RunJob(RipJob(dvd_fixtures::FlashBeepDvd(), p.from, p.to, out));
        ASSERT_EQ(o.Last(), psFinish) << o.errors.join(u'\n').toStdString();
        const dvd_fixtures::Timeline t = dvd_fixtures::ReadTimeline(out);
        EXPECT_NEAR(t.videoEnd - t.videoStart, p.length, 0.1);
        EXPECT_NEAR(t.audioEnd - t.audioStart, t.videoEnd - t.videoStart, 0.1)
            << "sound " << t.audioStart << "-" << t.audioEnd << " s, picture " << t.videoStart << "-" << t.videoEnd;
        EXPECT_NEAR(t.audioStart, t.videoStart, 0.06);
        EXPECT_NEAR(t.firstFlash - t.videoStart, 0.8, 0.06);
        EXPECT_NEAR(t.firstBeep, t.firstFlash, 0.06)
            << "first beep " << t.firstBeep << " s, first flash " << t.firstFlash << " s";
    }
}
