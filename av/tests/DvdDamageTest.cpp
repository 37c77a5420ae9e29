// Damaged DVDs: whatever the IFO files of a folder hold, reading its titles
// ends in a title list or an error text, and this process goes on. The IFO
// files are read by the helper "DvdTitles" (linked beside this test program);
// libdvdread crashes on some of the folders below, which must end the helper
// only.

#include "av/DvdSource.h"
#include "av/FFDecoder.h"
#include "av/tests/MediaFixtures.h"
#include "foundation/ProgramFolder.h"
#include "platform/testing/TestSupport.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

using testing_support::ManualClock;
using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

const QString kNotFound = QString::fromUtf16(kDVDNotFoundText);
const QString kNoTitle = QString::fromUtf16(kDVDNoTitleText);
const QString kProtected = QString::fromUtf16(kDVDProtectedText);

QString Name(const QString& Folder, int Title)
{
    return QStringLiteral("opendvd:%1|Title=%2,FromChapter=1,ToChapter=100,AudioID=128,SubtitleID=0,"
                          "AudioChannels=2,Deinterlace=0")
        .arg(Folder)
        .arg(Title);
}

// Opens every title of the folder as a stream and reads it to its end: a
// stream or one of the texts, never anything else. Returns the titles opened.
int OpenEveryTitle(const QString& Folder, int Titles)
{
    int opened = 0;
    for (int t = 0; t < Titles; ++t) {
        TDVDParam p;
        p.Title = quint32(t);
        p.FromChapter = 1;
        p.ToChapter = kDVDMaxChapters;
        QString error;
        std::unique_ptr<TDVDTitleStream> s = TDVDTitleStream::Open(Folder, p, error);
        if (!s) {
            EXPECT_TRUE(error == kNotFound || error == kNoTitle || error == kProtected) << error.toStdString();
            continue;
        }
        EXPECT_TRUE(error.isEmpty());
        ++opened;
        uint8_t buffer[5000];
        while (s->Read(buffer, sizeof buffer) > 0) {
        }
    }
    return opened;
}

// Title 1 in title set 1 (two chapters of 1 s, "en" and "ru" audio), title 2
// in title set 2 (one chapter of 1 s): the smallest DVD with two title sets.
class TinyDvd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempFolder;
        const QString clip = media_fixtures::MakeDvdClip(dir->File(QStringLiteral("one.mpg")), 1);
        const QString xml = QStringLiteral("<dvdauthor dest=\"%1\"><vmgm/>"
                                           "<titleset><titles><video format=\"pal\" aspect=\"4:3\"/>"
                                           "<audio lang=\"en\"/><audio lang=\"ru\"/><pgc>"
                                           "<vob file=\"%2\" chapters=\"0\"/><vob file=\"%2\" chapters=\"0\"/>"
                                           "</pgc></titles></titleset>"
                                           "<titleset><titles><video format=\"pal\" aspect=\"4:3\"/>"
                                           "<audio lang=\"en\"/><audio lang=\"ru\"/><pgc>"
                                           "<vob file=\"%2\" chapters=\"0\"/></pgc></titles></titleset>"
                                           "</dvdauthor>")
                                .arg(dir->File(QStringLiteral("dvd")), clip);
        media_fixtures::RunDvdauthor(dir->Write(QStringLiteral("dvd.xml"), xml.toUtf8()));
        folder = new QString(dir->File(QStringLiteral("dvd")));
        good = new QVector<TDVDTitleRead>(DVDReadTitles(*folder));
    }
    static void TearDownTestSuite()
    {
        delete good;
        delete folder;
        delete dir;
        good = nullptr;
        folder = nullptr;
        dir = nullptr;
    }

    // A copy of the DVD with File's IFO and its backup (".BUP") changed
    // alike, so that libdvdread finds no good copy to fall back on; the VOB
    // files are links to the source DVD's own.
    static QString HostileCopy(const TempFolder& Where, const QString& File,
                               const std::function<void(QByteArray&)>& Change)
    {
        const QString target = Where.File(QStringLiteral("dvd/VIDEO_TS"));
        QDir().mkpath(target);
        const QString source = *folder + QStringLiteral("/VIDEO_TS");
        for (const QString& name : QDir(source).entryList(QDir::Files)) {
            if (name.endsWith(QStringLiteral(".VOB"))) {
                QFile::link(source + u'/' + name, target + u'/' + name);
                continue;
            }
            QByteArray bytes = ReadAll(source + u'/' + name);
            if (QFileInfo(name).completeBaseName() == File)
                Change(bytes);
            Where.Write(QStringLiteral("dvd/VIDEO_TS/") + name, bytes);
        }
        return Where.File(QStringLiteral("dvd"));
    }

    static bool Same(const QVector<TDVDTitleRead>& A, const QVector<TDVDTitleRead>& B)
    {
        if (A.size() != B.size())
            return false;
        for (int i = 0; i < A.size(); ++i) {
            const TDVDTitle& a = A[i].Title;
            const TDVDTitle& b = B[i].Title;
            if (A[i].Ok != B[i].Ok || a.Length != b.Length || a.ChapterCount != b.ChapterCount ||
                a.AudioCount != b.AudioCount || a.Video.Width != b.Video.Width || a.Video.Height != b.Video.Height)
                return false;
            for (int k = 0; k < a.AudioCount; ++k)
                if (a.Audios[k].ID != b.Audios[k].ID || a.Audios[k].LangCode != b.Audios[k].LangCode)
                    return false;
        }
        return true;
    }

    static inline TempFolder* dir = nullptr;
    static inline QString* folder = nullptr;
    static inline QVector<TDVDTitleRead>* good = nullptr;
    // No helper run in these tests counts as hung unless a test says so.
    ManualClock clock;
};

// The sector pointer (u32, big-endian) at Offset of an IFO's header set to
// Value: a table that lies elsewhere, or nowhere.
std::function<void(QByteArray&)> Pointer(int Offset, quint32 Value)
{
    return [=](QByteArray& b) { qToBigEndian<quint32>(Value, b.data() + Offset); };
}

// Every byte of the table whose sector pointer stands at PointerOffset, from
// its start on, set to Value.
std::function<void(QByteArray&)> TableBytes(int PointerOffset, int From, int Count, char Value)
{
    return [=](QByteArray& b) {
        const qsizetype start = qsizetype(qFromBigEndian<quint32>(b.constData() + PointerOffset)) * 2048;
        for (qsizetype i = start + From; i < start + From + Count && i < b.size(); ++i)
            b[i] = Value;
    };
}

} // namespace

TEST(DamagedDvd, FoldersThatCrashTheLibraryGiveTheNotFoundTextAndTheProgramGoesOn)
{
    // libdvdread ends the process on both: a segmentation fault on the first,
    // a double free on the second.
    for (const char* name : {"damaged-dvd-1", "damaged-dvd-2"}) {
        SCOPED_TRACE(name);
        const QString folder = QStringLiteral(VELMORA_TEST_DATA "/") + QString::fromUtf8(name);
        EXPECT_EQ(DVDEnumTitle(folder), 0);
        EXPECT_TRUE(DVDReadTitles(folder + QStringLiteral("/VIDEO_TS")).isEmpty());
        EXPECT_EQ(OpenEveryTitle(folder, 2), 0);
        TFFDecoder dec;
        EXPECT_FALSE(dec.LoadFile(Name(folder, 1)));
        EXPECT_EQ(dec.LastErrMsg(), kNotFound);
    }
}

TEST_F(TinyDvd, TheGoodDvdReadsAsBefore)
{
    ASSERT_EQ(good->size(), 2);
    const TDVDTitle& first = (*good)[0].Title;
    const TDVDTitle& second = (*good)[1].Title;
    ASSERT_TRUE((*good)[0].Ok && (*good)[1].Ok);
    EXPECT_EQ(first.ChapterCount, 2);
    EXPECT_NEAR(first.Length, 2, 0.1);
    EXPECT_EQ(first.Video.Width, 352);
    EXPECT_EQ(first.Video.Norm, dnPAL);
    ASSERT_EQ(first.AudioCount, 2);
    EXPECT_EQ(first.Audios[1].LangCode, "ru");
    EXPECT_EQ(second.ChapterCount, 1);
    EXPECT_EQ(DVDEnumTitle(*folder + QStringLiteral("/VIDEO_TS/")), 2);

    TFFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(Name(*folder, 1))) << dec.LastErrMsg().toStdString();
    EXPECT_NEAR(dec.FileStreamInfo().Duration / 1e6, 2.0, 0.1);
    EXPECT_FALSE(dec.LoadFile(Name(*folder, 3)));
    EXPECT_EQ(dec.LastErrMsg(), kNoTitle);
    EXPECT_EQ(OpenEveryTitle(*folder, 2), 2);
}

TEST_F(TinyDvd, TitleStreamsReadTheSameBytesFromAFolderAnImageAndLowerCaseNames)
{
    // The helper names where the sectors lie and the stream reads them
    // itself: files of a folder in any letter case, or a run of the image.
    const auto bytes = [](const QString& Dvd, int Title) {
        TDVDParam p;
        p.Title = quint32(Title);
        p.FromChapter = 1;
        p.ToChapter = kDVDMaxChapters;
        QString error;
        std::unique_ptr<TDVDTitleStream> s = TDVDTitleStream::Open(Dvd, p, error);
        EXPECT_TRUE(s) << error.toStdString();
        QByteArray out;
        char buffer[3000];
        for (int n; s && (n = s->Read(reinterpret_cast<uint8_t*>(buffer), sizeof buffer)) > 0;)
            out.append(buffer, n);
        return out;
    };
    TempFolder where;
    const QString image = where.File(QStringLiteral("tiny.iso"));
    ASSERT_TRUE(
        media_fixtures::Run(QStringLiteral("genisoimage"), {"-quiet", "-dvd-video", "-udf", "-o", image, *folder}));
    const QString lower = where.File(QStringLiteral("lower/video_ts"));
    QDir().mkpath(lower);
    for (const QString& name : QDir(*folder + QStringLiteral("/VIDEO_TS")).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(*folder + QStringLiteral("/VIDEO_TS/") + name, lower + u'/' + name.toLower()));

    EXPECT_TRUE(Same(DVDReadTitles(image), *good));
    EXPECT_TRUE(Same(DVDReadTitles(where.File(QStringLiteral("lower"))), *good));
    for (int title = 0; title < 2; ++title) {
        SCOPED_TRACE(title);
        const QByteArray fromFolder = bytes(*folder, title);
        EXPECT_EQ(fromFolder.size() % 2048, 0);
        EXPECT_GT(fromFolder.size(), 20 * 2048);
        EXPECT_EQ(bytes(image, title), fromFolder);
        EXPECT_EQ(bytes(where.File(QStringLiteral("lower")), title), fromFolder);
        EXPECT_EQ(bytes(lower, title), fromFolder);
    }
}

TEST_F(TinyDvd, HostileCopiesEndInATitleListOrAnErrorText)
{
    enum TExpect {
        eAny,        // a list or an error, as the damage falls
        eNone,       // no DVD
        eSame,       // the good list
        eSecondLost, // title 1 as on the good DVD, title 2 unread
    };
    const auto cut = [](qsizetype Size) { return [=](QByteArray& b) { b.truncate(Size); }; };
    const struct {
        const char* what;
        const char* file;
        std::function<void(QByteArray&)> change;
        TExpect expect;
    } cases[] = {
        {"empty menu IFO", "VIDEO_TS", cut(0), eNone},
        {"menu IFO cut in its header", "VIDEO_TS", cut(100), eNone},
        {"menu IFO cut after its header", "VIDEO_TS", cut(2048), eNone},
        {"menu IFO of garbage", "VIDEO_TS", [](QByteArray& b) { b = testing_support::PatternBytes(b.size(), 7); },
         eNone},
        {"title table nowhere", "VIDEO_TS", Pointer(0xC4, 0x7FFFFFFF), eNone},
        {"title table on the header", "VIDEO_TS", Pointer(0xC4, 0), eNone},
        {"menu tables far away", "VIDEO_TS",
         [](QByteArray& b) {
             for (int offset = 0xC8; offset <= 0xDC; offset += 4)
                 Pointer(offset, 0xFFFFFFF0)(b);
         },
         eAny},
        {"title count of all ones", "VIDEO_TS", TableBytes(0xC4, 0, 2, char(0xFF)), eAny},
        {"title entries of all ones", "VIDEO_TS", TableBytes(0xC4, 8, 24, char(0xFF)), eAny},
        {"title set numbers out of range", "VIDEO_TS",
         [](QByteArray& b) {
             const qsizetype table = qsizetype(qFromBigEndian<quint32>(b.constData() + 0xC4)) * 2048;
             b[table + 8 + 6] = char(99);
             b[table + 8 + 12 + 6] = char(0);
         },
         eAny},
        // libdvdread dies of these two: a segmentation fault, a double free.
        {"first-play program chain overwritten here", "VIDEO_TS", [](QByteArray& b) { b[0x4EC] = char(0xFF); }, eNone},
        {"first-play program chain overwritten there", "VIDEO_TS", [](QByteArray& b) { b[0x4EE] = char(0xFF); }, eNone},
        {"empty title set IFO", "VTS_02_0", cut(0), eSecondLost},
        {"title set IFO of garbage", "VTS_02_0", [](QByteArray& b) { b = testing_support::PatternBytes(b.size(), 9); },
         eSecondLost},
        // libdvdread dies of this one: the helper that reads title 2 ends,
        // and a new one goes on after it.
        {"chapter table of title set 2 overwritten", "VTS_02_0", [](QByteArray& b) { b[0x1001] = char(0xFF); },
         eSecondLost},
        {"title set tables nowhere", "VTS_01_0",
         [](QByteArray& b) {
             for (int offset = 0xC8; offset <= 0xE4; offset += 4)
                 Pointer(offset, 0x7FFFFFFF)(b);
         },
         eAny},
        {"program chains of all ones", "VTS_01_0", TableBytes(0xCC, 0, 64, char(0xFF)), eAny},
        {"cell tables of all zeros", "VTS_01_0", TableBytes(0xCC, 8, 256, 0), eAny},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder where;
        const QString copy = HostileCopy(where, QString::fromUtf8(c.file), c.change);
        const QVector<TDVDTitleRead> titles = DVDReadTitles(copy);
        switch (c.expect) {
        case eNone:
            EXPECT_TRUE(titles.isEmpty());
            break;
        case eSame:
            EXPECT_TRUE(Same(titles, *good));
            break;
        case eSecondLost:
            ASSERT_EQ(titles.size(), 2);
            EXPECT_TRUE(Same(titles.mid(0, 1), good->mid(0, 1)));
            EXPECT_FALSE(titles[1].Ok);
            EXPECT_EQ(titles[1].Title.ChapterCount, 0);
            break;
        case eAny:
            break;
        }
        EXPECT_LE(titles.size(), kDVDMaxTitles);
        OpenEveryTitle(copy, std::max<int>(2, int(titles.size())));
    }

    // Only one of the two copies damaged: libdvdread reads the other.
    TempFolder backup;
    const QString copy = HostileCopy(backup, QStringLiteral("VTS_01_0"), [](QByteArray&) {});
    QFile::resize(copy + QStringLiteral("/VIDEO_TS/VTS_01_0.IFO"), 0);
    EXPECT_TRUE(Same(DVDReadTitles(copy), *good));
}

TEST_F(TinyDvd, AHelperThatHangsIsEndedAfterItsTimeAndTheDvdIsUnread)
{
    // A pipe in place of the menu IFO: opening it waits for a writer that
    // never comes, as a drive that never answers would.
    TempFolder where;
    const QString copy = HostileCopy(where, QStringLiteral("VIDEO_TS"), [](QByteArray&) {});
    const QString ifo = copy + QStringLiteral("/VIDEO_TS/VIDEO_TS.IFO");
    QFile::remove(ifo);
    QFile::remove(copy + QStringLiteral("/VIDEO_TS/VIDEO_TS.BUP"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(ifo).constData(), 0600), 0);

    const struct {
        const char* what;
        std::function<bool()> read; // True when the DVD came out unreadable
    } reads[] = {
        {"title list", [&] { return DVDReadTitles(copy).isEmpty(); }},
        {"title stream",
         [&] {
             TDVDParam p;
             p.FromChapter = 1;
             p.ToChapter = 1;
             QString error;
             return !TDVDTitleStream::Open(copy, p, error) && error == kNotFound;
         }},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.what);
        std::atomic<bool> done{false};
        bool unread = false;
        std::thread reader([&] {
            unread = r.read();
            done = true;
        });
        // Nothing ends the helper until program time passes its limit.
        ASSERT_TRUE(testing_support::WaitFor([&] {
            clock.Advance(1000);
            return done.load();
        }));
        reader.join();
        EXPECT_TRUE(unread);
    }
}

TEST_F(TinyDvd, WithoutTheHelperNoDvdIsRead)
{
    const QString saved = ProgramPath;
    TempFolder empty;
    ProgramPath = empty.Path() + u'/';
    EXPECT_EQ(DVDEnumTitle(*folder), 0);
    TFFDecoder dec;
    EXPECT_FALSE(dec.LoadFile(Name(*folder, 1)));
    EXPECT_TRUE(dec.LastErrMsg().contains(QStringLiteral("DvdTitles"))) << dec.LastErrMsg().toStdString();
    ProgramPath = saved;
}

namespace {

QByteArray RawFrame(quint32 Code, const std::function<void(QDataStream&)>& Write)
{
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_6_4);
    s.setByteOrder(QDataStream::LittleEndian);
    Write(s);
    QByteArray out(8, Qt::Uninitialized);
    qToLittleEndian<quint32>(Code, out.data());
    qToLittleEndian<quint32>(quint32(payload.size()), out.data() + 4);
    return out + payload;
}

// A title frame written field by field: index, Ok, length, video, the audio
// count and its entries, the chapter count and its lengths.
QByteArray TitleFrameOf(qint32 Index, qint32 Audios, qint32 Chapters, double Length = 10)
{
    return RawFrame(DvdTitleAnswer::fcTitle, [=](QDataStream& s) {
        s << Index << quint8(1) << Length << qint32(720) << qint32(576) << qint32(0) << qint32(0) << Audios;
        for (int i = 0; i < Audios; ++i)
            s << qint32(4) << quint32(0x80 + i) << qint32(2) << QByteArray("en") << QByteArray("en");
        s << Chapters;
        for (int c = 0; c < Chapters; ++c)
            s << 1.0;
    });
}

} // namespace

TEST(DvdTitleAnswer, ATitleListIsTakenFromCompleteWellFormedFramesOnly)
{
    using namespace DvdTitleAnswer;
    TDVDTitleRead title;
    title.Ok = true;
    title.Title.Length = 12.5;
    title.Title.ChapterCount = 2;
    title.Title.ChapterLengths[0] = 10;
    title.Title.ChapterLengths[1] = 2.5;
    title.Title.AudioCount = 1;
    title.Title.Audios[0].ID = 0x81;
    title.Title.Audios[0].LangCode = "ru";
    const QByteArray whole = TitleCountFrame(2) + TitleFrame(0, title) + TitleFrame(1, TDVDTitleRead()) + EndFrame();

    TTitleList list;
    ASSERT_TRUE(ReadTitleList(whole, list));
    EXPECT_EQ(list.Count, 2);
    EXPECT_TRUE(list.Ended);
    ASSERT_EQ(list.Titles.size(), 2);
    EXPECT_TRUE(list.Titles[0].Ok);
    EXPECT_EQ(list.Titles[0].Title.ChapterLengths[1], 2.5);
    EXPECT_EQ(list.Titles[0].Title.Audios[0].LangCode, "ru");
    EXPECT_FALSE(list.Titles[1].Ok);

    // A helper that died while writing leaves a frame cut short: the frames
    // before it count, it does not.
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        ASSERT_TRUE(ReadTitleList(whole.left(cut), list)) << cut;
        EXPECT_FALSE(list.Ended);
        EXPECT_LE(list.Titles.size(), 2);
    }

    const struct {
        const char* what;
        QByteArray output;
    } malformed[] = {
        {"a length beyond any answer", QByteArray::fromHex("01000000ffffffff")},
        {"an unknown frame", RawFrame(9, [](QDataStream&) {})},
        {"a title before the count", TitleFrameOf(0, 1, 1)},
        {"a count beyond 99 titles", TitleCountFrame(100)},
        {"a negative count", TitleCountFrame(-1)},
        {"two counts", TitleCountFrame(1) + TitleCountFrame(1)},
        {"a title past the count", TitleCountFrame(1) + TitleFrameOf(1, 1, 1)},
        {"nine audio streams", TitleCountFrame(1) + TitleFrameOf(0, 9, 1)},
        {"101 chapters", TitleCountFrame(1) + TitleFrameOf(0, 1, 101)},
        {"a negative length", TitleCountFrame(1) + TitleFrameOf(0, 1, 1, -5)},
        {"a length that is no number", TitleCountFrame(1) + TitleFrameOf(0, 1, 1, std::nan(""))},
        {"a title frame cut inside its payload",
         TitleCountFrame(1) + RawFrame(DvdTitleAnswer::fcTitle, [](QDataStream& s) { s << qint32(0) << quint8(1); })},
        {"bytes after a title",
         TitleCountFrame(1) +
             RawFrame(DvdTitleAnswer::fcTitle, [](QDataStream& s) { s << qint32(0) << quint8(0) << 7; })},
        {"a frame after the end", TitleCountFrame(0) + EndFrame() + EndFrame()},
    };
    for (const auto& m : malformed)
        EXPECT_FALSE(ReadTitleList(m.output, list)) << m.what;
}

TEST(DvdTitleAnswer, APlanIsTakenWholeAndWellFormedOnly)
{
    using namespace DvdTitleAnswer;
    TStreamPlan plan;
    plan.Length = 3.5;
    plan.Runs = {{10, 4}, {2, 1}};
    plan.Extents = {{QStringLiteral("/d/VTS_01_1.VOB"), 0, 20}, {QStringLiteral("/d/VTS_01_2.VOB"), 0, 5}};
    plan.LastVobu = 4;
    plan.Tail = {{3, 2}};
    const QByteArray whole = PlanFrame(plan) + EndFrame();
    std::optional<TStreamPlan> back = ReadPlan(whole);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Length, 3.5);
    ASSERT_EQ(back->Runs.size(), 2u);
    EXPECT_EQ(back->Runs[1].Sector, 2);
    ASSERT_EQ(back->Extents.size(), 2u);
    EXPECT_EQ(back->Extents[1].Path, QStringLiteral("/d/VTS_01_2.VOB"));
    EXPECT_EQ(back->LastVobu, 4);
    ASSERT_EQ(back->Tail.size(), 1u);
    EXPECT_EQ(back->Tail[0].Blocks, 2);

    for (qsizetype cut = 0; cut < whole.size(); ++cut)
        EXPECT_FALSE(ReadPlan(whole.left(cut))) << cut;

    const auto with = [&](const std::function<void(TStreamPlan&)>& Change) {
        TStreamPlan p = plan;
        Change(p);
        return PlanFrame(p) + EndFrame();
    };
    const struct {
        const char* what;
        QByteArray output;
    } malformed[] = {
        {"an empty run", with([](TStreamPlan& p) { p.Runs[0].Blocks = 0; })},
        {"a run before the first sector", with([](TStreamPlan& p) { p.Runs[1].Sector = -1; })},
        {"an extent without a file", with([](TStreamPlan& p) { p.Extents[0].Path.clear(); })},
        {"an extent before the file's start", with([](TStreamPlan& p) { p.Extents[0].Offset = -2048; })},
        {"65 extents", with([](TStreamPlan& p) {
             p.Extents.resize(65, {QStringLiteral("/x"), 0, 1});
         })},
        {"an unknown error", with([](TStreamPlan& p) { p.Error = TPlanError(7); })},
        {"a last VOBU beyond the chapters", with([](TStreamPlan& p) { p.LastVobu = 5; })},
        {"a tail without chapters on one clock", with([](TStreamPlan& p) { p.LastVobu = -1; })},
        {"an empty tail run", with([](TStreamPlan& p) { p.Tail[0].Blocks = 0; })},
        {"a tail longer than the sound needs", with([](TStreamPlan& p) { p.Tail[0].Blocks = kDVDTailBlocks + 1; })},
        {"two plans", PlanFrame(plan) + PlanFrame(plan) + EndFrame()},
        {"the end alone", EndFrame()},
        {"a title list", TitleCountFrame(0) + EndFrame()},
    };
    for (const auto& m : malformed)
        EXPECT_FALSE(ReadPlan(m.output)) << m.what;
}
