// Disc copy: the reader against damaged and multi-session discs, and the
// dialog's road to an image file and to a second or the same drive.

#include "compilation/DlgCloneData.h"
#include "compilation/tests/CompilationTestSupport.h"
#include "engine/dbeCDReader.h"
#include "engine/dbeDiscBurner.h"
#include "foundation/UserFolders.h"
#include "platform/MmcOpcodes.h"
#include "platform/VirtualAudioCd.h"
#include "platform/testing/CommandRecorder.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using testing_support::ManualClock;
using testing_support::ScriptedPrompt;
using testing_support::TempFolder;
using testing_support::WaitFor;

// A per-user data folder of the test's own.
class OwnDataHome {
public:
    OwnDataHome() : FOld(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", QFile::encodeName(FHome.Path())); }
    ~OwnDataHome() { qputenv("XDG_DATA_HOME", FOld); }

private:
    TempFolder FHome;
    QByteArray FOld;
};

// An ISO image of a few files, made by xorriso.
QString MakeIso(const TempFolder& where, const QString& name)
{
    QDir().mkpath(where.File("tree/sub"));
    for (int i = 0; i < 3; ++i) {
        QFile f(where.File(QStringLiteral("tree/sub/file%1.bin").arg(i)));
        f.open(QIODevice::WriteOnly);
        f.write(testing_support::PatternBytes(70000 * (i + 1), quint32(i + 1)));
    }
    QProcess p;
    p.start(QStringLiteral("xorriso"),
            {"-as", "mkisofs", "-quiet", "-J", "-V", "COPYME", "-o", where.File(name), where.File("tree")});
    p.waitForFinished(-1);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return where.File(name);
}

QString Listing(const QString& image)
{
    QProcess p;
    p.start(QStringLiteral("bsdtar"), {"-tf", image});
    p.waitForFinished(-1);
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    return lines.join(QLatin1Char('|'));
}

// A volume descriptor set claiming a volume of `blocks` blocks, padded to `size` blocks.
QByteArray Volume(uint32_t blocks, uint32_t size, char fill)
{
    QByteArray image(int(size) * 2048, fill);
    char* d = image.data() + 16 * 2048;
    std::memset(d, 0, 2048);
    d[0] = 1;
    std::memcpy(d + 1, "CD001", 5);
    d[6] = 1;
    for (int i = 0; i < 4; ++i)
        d[80 + i] = char((blocks >> (8 * i)) & 0xFF);
    char* t = image.data() + 17 * 2048;
    std::memset(t, 0, 2048);
    t[0] = char(0xFF);
    std::memcpy(t + 1, "CD001", 5);
    return image;
}

struct Reading {
    int status;
    QByteArray image;
};

Reading ReadDisc(const QString& DevicePath, const QString& Out, bool ReadBad, const QString& Log = {})
{
    TCreateImage reader;
    reader.Drive = DevicePath;
    reader.OutFile = Out;
    reader.ReadBad = ReadBad;
    reader.LogFile = Log;
    reader.Start();
    EXPECT_TRUE(WaitFor([&] { return bool(reader.Done); }));
    return {reader.Status, testing_support::ReadAll(Out)};
}

} // namespace

TEST(CreateImage, ReadsExactlyTheVolumeAndKeepsTheLayoutPastBadBlocks)
{
    compilationtest::OwnSettings settings;
    drivetest::VirtualDrives drives;
    TempFolder tmp;
    auto source = drives.Add("source");
    // 40 blocks of volume on a pressed disc of 50: the tail is not copied.
    ASSERT_TRUE(source.InsertImage(vdrive::MediumKind::CdRom, tmp.Write("v.iso", Volume(40, 50, 'v'))));
    const QByteArray volume = Volume(40, 40, 'v');

    Reading clean = ReadDisc(source.DevicePath(), tmp.File("clean.iso"), true);
    EXPECT_EQ(clean.status, TCreateImage::stDone);
    EXPECT_EQ(clean.image, volume);

    vdrive::Fault fault;
    fault.opcode = 0x28;
    SenseCode::Parse("03/11/00", &fault.sense);
    fault.from = fault.to = 35;
    fault.times = -1;
    ASSERT_TRUE(source.AddFault(fault));
    const QString log = tmp.File("clone.log");
    Reading ignored = ReadDisc(source.DevicePath(), tmp.File("bad.iso"), true, log);
    EXPECT_EQ(ignored.status, TCreateImage::stDone);
    QByteArray expected = volume;
    expected.replace(35 * 2048, 2048, QByteArray(2048, '\0'));
    EXPECT_EQ(ignored.image, expected);
    const QString logText = QString::fromUtf8(testing_support::ReadAll(log));
    EXPECT_EQ(logText.count(QStringLiteral("LBA 35:")), 3);
    EXPECT_EQ(logText.count(QStringLiteral("LBA")), 3);

    Reading stopped = ReadDisc(source.DevicePath(), tmp.File("stop.iso"), false);
    EXPECT_EQ(stopped.status, TCreateImage::stReadError);
    EXPECT_FALSE(QFile::exists(tmp.File("stop.iso")));
    EXPECT_EQ(TCloneData::StatusText(stopped.status),
              QStringLiteral("Произошла ошибка чтения диска. Копирование остановлено."));

    // An image file that exists already is not written over, nor removed.
    ASSERT_TRUE(source.ClearFaults());
    tmp.Write("taken.iso", "mine");
    EXPECT_EQ(ReadDisc(source.DevicePath(), tmp.File("taken.iso"), true).status, TCreateImage::stFailed);
    EXPECT_EQ(testing_support::ReadAll(tmp.File("taken.iso")), "mine");

    source.RemoveMedium();
    EXPECT_EQ(ReadDisc(source.DevicePath(), tmp.File("empty.iso"), true).status, TCreateImage::stNotReady);
    EXPECT_EQ(ReadDisc(QStringLiteral("virtual:nothing"), tmp.File("none.iso"), true).status, TCreateImage::stNotReady);
}

TEST(CreateImage, TwoSessionDiscGivesItsWholeWrittenExtentWithZerosBetween)
{
    // The second session's descriptors give either the whole disc, as appended
    // sessions should, or only the session's own size, as some discs do.
    for (const bool wholeDisc : {true, false}) {
        SCOPED_TRACE(wholeDisc);
        drivetest::VirtualDrives drives;
        TempFolder tmp;
        auto disc = drives.Add("dvd");
        ASSERT_TRUE(disc.InsertBlank(vdrive::MediumKind::DvdPlusR));
        ASSERT_EQ(disc.AppendSession(Volume(30, 30, 'a'), false), std::nullopt);
        const auto medium = disc.LoadMedium();
        ASSERT_TRUE(medium);
        const uint32_t second = medium->NextTrackStart();
        ASSERT_GT(second, 30u);
        QByteArray session2 = Volume(wholeDisc ? second + 24 : 24, 24, 'b');
        ASSERT_EQ(disc.AppendSession(session2, false), std::nullopt);
        // The disc's written extent: the second track as recorded, to its last block.
        ASSERT_TRUE(disc.DumpImage(tmp.File("dump.img")));
        const QByteArray written = testing_support::ReadAll(tmp.File("dump.img"));
        ASSERT_GE(written.size(), qsizetype(second + 24) * 2048);
        EXPECT_EQ(DiskSize(disc.DevicePath()), written.size());

        Reading r = ReadDisc(disc.DevicePath(), tmp.File("two.iso"), false);
        ASSERT_EQ(r.status, TCreateImage::stDone);
        EXPECT_EQ(r.image, written);
        EXPECT_EQ(r.image.left(30 * 2048), Volume(30, 30, 'a'));
        EXPECT_EQ(r.image.mid(30 * 2048, (second - 30) * 2048), QByteArray((second - 30) * 2048, '\0'));
        EXPECT_EQ(r.image.mid(second * 2048, session2.size()), session2);
    }
}

class CloneRoad : public ::testing::Test {
protected:
    compilationtest::OwnSettings settings;
    OwnDataHome home;
    drivetest::VirtualDrives drives;
    TempFolder tmp;
    ScriptedPrompt prompt;
    QObject owner;
    QString iso = MakeIso(tmp, "source.iso");

    // Starts the copy and drives its timers to the end of the road.
    void Run(TCloneData& clone)
    {
        {
            ManualClock clock; // the settling wait after the reader starts
            ASSERT_TRUE(clone.BtnNextClick());
        }
        ASSERT_TRUE(WaitFor([&] { return bool(clone.CreateImage->Done); }));
        for (int tick = 0; tick < 5 && (clone.TimerStartRec || clone.PostWriteMode == 0); ++tick) {
            clone.TimerStartRecTick();
            if (clone.TimerWrite) {
                ASSERT_TRUE(WaitFor([&] { return clone.PostWriteMode != 0; }));
            }
        }
        clone.TimerChangePageTick();
    }
};

TEST_F(CloneRoad, ToAnImageFile)
{
    auto reader = drives.Add("reader");
    ASSERT_TRUE(reader.InsertImage(vdrive::MediumKind::CdRom, iso));
    TCloneData clone(&owner);
    clone.FormCreate();
    ASSERT_EQ(clone.DeviceCB.Items(), QStringList({clone.GetDeviceName(0)}));
    ASSERT_EQ(clone.ComboBoxDataTo.Count(), 2);
    clone.ComboBoxDataTo.SetItemIndex(1);
    clone.ComboBoxDataToChange();
    EXPECT_FALSE(clone.SpeedRowVisible);

    // A cancelled save dialog leaves the first page.
    EXPECT_FALSE(clone.BtnNextClick());
    EXPECT_EQ(clone.Page, TCloneData::pgSelectDevice);

    prompt.AnswerFile(tmp.File("copy.iso"));
    Run(clone);
    EXPECT_EQ(clone.Page, TCloneData::pgOk);
    EXPECT_EQ(clone.BtnCancelCaption, QStringLiteral("Закрыть"));
    EXPECT_EQ(testing_support::ReadAll(tmp.File("copy.iso")), testing_support::ReadAll(iso));
    EXPECT_EQ(Listing(tmp.File("copy.iso")), Listing(iso));
}

TEST_F(CloneRoad, ToASecondDriveThroughEveryRewriteAnswer)
{
    auto reader = drives.Add("a-reader");
    auto writer = drives.Add("b-writer");
    ASSERT_TRUE(reader.InsertImage(vdrive::MediumKind::CdRom, iso));
    const struct {
        int answer;
        bool eraseDone;
        int page;
        QString text;
    } cases[] = {
        {ModalResult::mrYes, false, TCloneData::pgOk, {}},
        {ModalResult::mrNo, false, TCloneData::pgError, QStringLiteral("Копирование диска прервано пользователем.")},
        {ModalResult::mrAll, false, TCloneData::pgError,
         QStringLiteral("При создании образа диска произошла неизвестная ошибка. Обратитесь в службу поддержки.")},
        {ModalResult::mrAll, true, TCloneData::pgOk, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A used DVD+RW: it holds a volume. Both trays were opened by the last round.
        ASSERT_TRUE(writer.InsertBlank(vdrive::MediumKind::DvdPlusRw));
        ASSERT_TRUE(TCdReader::Open(writer.DevicePath())->LoadMedium());
        ASSERT_TRUE(TCdReader::Open(reader.DevicePath())->LoadMedium());
        TCloneData clone(&owner);
        clone.FormCreate();
        ASSERT_EQ(clone.ComboBoxDataTo.Count(), 3);
        clone.DeviceCB.SetItemIndex(0);
        clone.ComboBoxDataTo.SetItemIndex(1);
        clone.ComboBoxDataToChange();
        EXPECT_TRUE(clone.SpeedRowVisible);
        EXPECT_EQ(clone.SpeedCB.Text(0), QStringLiteral("Max"));
        auto formatted = writer.LoadMedium();
        formatted->formatted = formatted->capacity;
        ASSERT_TRUE(writer.SaveMedium(*formatted));
        const QByteArray old = Volume(20, 20, 'u');
        ASSERT_TRUE(writer.WriteBlocks(*writer.LoadMedium(), 0, reinterpret_cast<const uint8_t*>(old.constData()), 20));
        ASSERT_TRUE(TCdReader::Open(writer.DevicePath())->DiscUsed());
        int asked = 0;
        clone.AskRewrite = [&] {
            ++asked;
            return c.answer;
        };
        QString erased;
        clone.EraseDisc = [&](const QString& Path) {
            erased = Path;
            return c.eraseDone;
        };
        Run(clone);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(clone.Page, c.page) << clone.LabelErrText.toStdString();
        if (c.answer == ModalResult::mrAll) {
            EXPECT_EQ(erased, writer.DevicePath());
        }
        if (c.page == TCloneData::pgOk) {
            ASSERT_TRUE(writer.DumpImage(tmp.File("target.img")));
            const QByteArray source = testing_support::ReadAll(iso);
            EXPECT_EQ(testing_support::ReadAll(tmp.File("target.img")).left(source.size()), source);
        } else {
            EXPECT_EQ(clone.LabelErrText, c.text);
        }
        EXPECT_FALSE(QFile::exists(GetAppDataSubFolder("template_ISO_clone")));
    }
}

TEST_F(CloneRoad, OneDriveAsksForTheBlankDiscAndAWriteErrorShowsTheEnginesText)
{
    auto drive = drives.Add("only");
    ASSERT_TRUE(drive.InsertImage(vdrive::MediumKind::CdRom, iso));
    for (const bool failWrite : {false, true}) {
        SCOPED_TRACE(failWrite);
        ASSERT_TRUE(drive.InsertImage(vdrive::MediumKind::CdRom, iso));
        ASSERT_TRUE(TCdReader::Open(drive.DevicePath())->LoadMedium());
        drive.ClearFaults();
        TCloneData clone(&owner);
        clone.FormCreate();
        clone.ComboBoxDataTo.SetItemIndex(0);
        QStringList messages;
        clone.InsertDisc = [&](const QString& Message) {
            messages << Message;
            // The tray was opened after reading: the user first pushes the
            // pressed disc back in, then puts a blank one in its place.
            if (messages.size() == 2) {
                EXPECT_TRUE(drive.InsertBlank(vdrive::MediumKind::CdR));
            }
            EXPECT_TRUE(TCdReader::Open(drive.DevicePath())->LoadMedium());
            if (messages.size() == 1)
                return 1;
            if (failWrite) {
                vdrive::Fault fault;
                fault.opcode = 0x2A;
                SenseCode::Parse("03/0C/00", &fault.sense);
                fault.times = -1;
                EXPECT_TRUE(drive.AddFault(fault));
            }
            return 1;
        };
        Run(clone);
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0], QStringLiteral("Для продолжения записи вставьте диск в дисковод"));
        EXPECT_EQ(messages[1],
                  QStringLiteral("Для продолжения записи вставьте чистый или перезаписываемый диск в привод"));
        if (!failWrite) {
            EXPECT_EQ(clone.Page, TCloneData::pgOk);
            ASSERT_TRUE(drive.DumpImage(tmp.File("cd.img")));
            EXPECT_EQ(Listing(tmp.File("cd.img")), Listing(iso));
        } else {
            EXPECT_EQ(clone.Page, TCloneData::pgError);
            EXPECT_TRUE(
                clone.LabelErrText.startsWith(QStringLiteral("Во время копирования диска произошла ошибка\n\r")));
            EXPECT_GT(clone.LabelErrText.size(), 50);
        }
    }
}

TEST_F(CloneRoad, ADiscSwappedAtThePromptOfOneDriveIsWritten)
{
    auto drive = drives.Add("only");
    ASSERT_TRUE(drive.InsertImage(vdrive::MediumKind::CdRom, iso));
    TCloneData clone(&owner);
    clone.FormCreate();
    clone.ComboBoxDataTo.SetItemIndex(0);
    // The tray opened after reading; the user takes the copied disc out,
    // lays a blank one in and answers the prompt. Nobody pushes the tray in.
    int shown = 0;
    clone.InsertDisc = [&](const QString&) {
        if (++shown > 1)
            return int(ModalResult::mrCancel); // asked again: the copy gives up
        drive.RemoveMedium();
        EXPECT_TRUE(drive.InsertBlank(vdrive::MediumKind::CdR));
        return 1;
    };
    prompt.defaultAnswer = ModalResult::mrYes; // gives up when asked whether to
    Run(clone);
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(clone.Page, TCloneData::pgOk) << clone.LabelErrText.toStdString();
    ASSERT_TRUE(drive.DumpImage(tmp.File("cd.img")));
    EXPECT_EQ(Listing(tmp.File("cd.img")), Listing(iso));
}

TEST_F(CloneRoad, ATargetTrayLeftOpenIsClosedAndWrittenAtTheChosenSpeed)
{
    auto reader = drives.Add("a-reader");
    auto writer = drives.Add("b-writer");
    ASSERT_TRUE(reader.InsertImage(vdrive::MediumKind::CdRom, iso));
    ASSERT_TRUE(writer.InsertBlank(vdrive::MediumKind::DvdPlusR));
    testing_support::TCommandRecorder recorder(writer.Folder());
    TCloneData clone(&owner);
    clone.FormCreate();
    clone.DeviceCB.SetItemIndex(0);
    clone.ComboBoxDataTo.SetItemIndex(1);
    clone.ComboBoxDataToChange();
    const int fourX = clone.SpeedCB.IndexOf(QStringLiteral("4x (5,540 KB/s)"));
    ASSERT_GE(fourX, 0) << clone.SpeedCB.Items().join(QStringLiteral(" | ")).toStdString();
    clone.SpeedCB.SetItemIndex(fourX);
    clone.SetSpeed();
    const size_t chosenAt = recorder.Count();
    // The last burn left the target's tray open.
    ASSERT_TRUE(TCdReader::Open(writer.DevicePath())->EjectMedium());
    Run(clone);
    ASSERT_EQ(clone.Page, TCloneData::pgOk) << clone.LabelErrText.toStdString();

    // Between the choice and the first write the drive is told the chosen
    // speed again (the component was made anew), and no other.
    const auto log = recorder.CommandsFrom(chosenAt);
    const auto firstWrite = std::find_if(log.begin(), log.end(), [](const auto& c) { return c.Op == MmcOp::Write10; });
    ASSERT_NE(firstWrite, log.end());
    QStringList speeds;
    for (auto c = log.begin(); c != firstWrite; ++c)
        if (c->Op == MmcOp::SetCdSpeed)
            speeds << QString::number(qFromBigEndian<quint16>(c->Cdb + 4));
    ASSERT_FALSE(speeds.isEmpty());
    EXPECT_EQ(speeds, QStringList(speeds.size(), QStringLiteral("5540")))
        << speeds.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(writer.DumpImage(tmp.File("dvd.img")));
    EXPECT_EQ(Listing(tmp.File("dvd.img")), Listing(iso));
}

TEST_F(CloneRoad, ACopyShorterThanTheDiscItMeantToReadEndsOnTheErrorPage)
{
    auto drive = drives.Add("reader");
    ASSERT_TRUE(drive.InsertImage(vdrive::MediumKind::CdRom, iso));
    TCloneData clone(&owner);
    clone.FormCreate();
    clone.ComboBoxDataTo.SetItemIndex(1);
    clone.ComboBoxDataToChange();
    prompt.AnswerFile(tmp.File("copy.iso"));
    // While the drive settles, before a block is read, the disc becomes a smaller one.
    const QString smaller = tmp.Write("small.iso", Volume(20, 20, 's'));
    ASSERT_LT(QFileInfo(smaller).size(), QFileInfo(iso).size());
    QTimer::singleShot(0, &owner, [&] { EXPECT_TRUE(drive.InsertImage(vdrive::MediumKind::CdRom, smaller)); });
    Run(clone);
    EXPECT_EQ(clone.Page, TCloneData::pgError);
    EXPECT_EQ(clone.LabelErrText, TCloneData::StatusText(TCreateImage::stFailed));
    EXPECT_FALSE(QFile::exists(tmp.File("copy.iso"))) << "no image that looks whole";
}

TEST_F(CloneRoad, AudioCdAndEmptyTrayAreRefusedAtTheStart)
{
    auto drive = drives.Add("only");
    TCloneData clone(&owner);
    clone.FormCreate();
    EXPECT_FALSE(clone.BtnNextClick());
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(prompt.asked[0].text.startsWith(QStringLiteral("Диск отсутствует в приводе.")));

    vdrive::AudioCdSpec spec;
    spec.tracks.push_back({QByteArray(2352 * 4, '\1'), {}, {}});
    ASSERT_TRUE(vdrive::InsertAudioCd(drive, spec));
    EXPECT_FALSE(clone.BtnNextClick());
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_TRUE(prompt.asked[1].text.startsWith(QStringLiteral("В выбранном приводе находится Audio CD.")));
    EXPECT_EQ(clone.Page, TCloneData::pgSelectDevice);
}
