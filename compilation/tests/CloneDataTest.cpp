// Disc copy: the reader against damaged and multi-session discs, and the
// dialog's road to an image file and to a second or the same drive.

#include "compilation/DlgCloneData.h"
#include "compilation/PreBurnerUnit.h"
#include "compilation/tests/CompilationTestSupport.h"
#include "engine/dbeCDReader.h"
#include "engine/dbeDiscBurner.h"
#include "engine/tests/BurnTestSupport.h"
#include "engine/tests/ImageTestSupport.h"
#include "foundation/UserFolders.h"
#include "platform/MmcOpcodes.h"
#include "platform/Prompt.h"
#include "platform/VirtualAudioCd.h"
#include "platform/testing/CommandRecorder.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using testing_support::ManualClock;
using testing_support::ScriptedPrompt;
using testing_support::TempFolder;
using testing_support::WaitFor;

// A per-user data folder of the test's own.
class OwnDataHome {
public:
    // FHome is declared before FOld, so the temporary folder exists by the time the variable is
    // pointed at it.
    OwnDataHome() : FOld(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", QFile::encodeName(FHome.Path())); }
    // A variable that was not set comes back as an empty one, which the XDG rules treat as unset.
    ~OwnDataHome() { qputenv("XDG_DATA_HOME", FOld); }

private:
    TempFolder FHome;
    QByteArray FOld;
};

// An ISO image of a few files, made by xorriso.
QString MakeIso(const TempFolder& where, const QString& name)
{
    QDir().mkpath(where.File("tree/sub"));
    // The files are 70000, 140000 and 210000 bytes long. None is a multiple of 2048, so each ends
    // inside a sector.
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

// Names of the image's entries, sorted so that two images compare equal whatever order they store
// them in. Contents are not compared; tests that need that compare the bytes.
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
    // Only size sets the length; blocks is just the number the descriptor states. Volume(40, 50,
    // 'v') is thus a 40-block volume with 10 blocks of fill behind it. The size must be at least
    // 18, as sectors 16 and 17 are written below.
    QByteArray image(int(size) * 2048, fill);
    char* d = image.data() + 16 * 2048;
    std::memset(d, 0, 2048);
    d[0] = 1;
    std::memcpy(d + 1, "CD001", 5);
    d[6] = 1;
    // The volume size goes in at offset 80, lowest byte first: 40 becomes 28 00 00 00. The
    // big-endian copy that ISO 9660 keeps at 84 stays zero, so these volumes suit only readers of
    // the little-endian half.
    for (int i = 0; i < 4; ++i)
        d[80 + i] = char((blocks >> (8 * i)) & 0xFF);
    // Type 255 ends the descriptor set, so a reader walking from sector 16 stops here and does not
    // run into the fill.
    char* t = image.data() + 17 * 2048;
    std::memset(t, 0, 2048);
    t[0] = char(0xFF);
    std::memcpy(t + 1, "CD001", 5);
    return image;
}

// The reader's end status with the bytes found at the output path, which are read whatever the
// status is.
struct Reading {
    int status;
    QByteArray image;
};

// Runs one reader from start to end. Its fields are set before Start, and Status is taken only
// once Done is set. ReadBad chooses between filling an unreadable block with zeros and stopping at
// it.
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

// One disc goes through the reader's end states: clean, bad block skipped, bad block fatal, output
// file taken, tray empty, no such drive. The order matters, because the fault stays on the drive
// from AddFault to ClearFaults and the clean reading has to come before it.
TEST(CreateImage, ReadsExactlyTheVolumeAndKeepsTheLayoutPastBadBlocks)
{
    compilationtest::OwnSettings settings;
    drivetest::VirtualDrives drives;
    TempFolder tmp;
    auto source = drives.Add("source");
    // 40 blocks of volume on a pressed disc of 50: the tail is not copied.
    ASSERT_TRUE(source.InsertImage(vdrive::MediumKind::CdRom, tmp.Write("v.iso", Volume(40, 50, 'v'))));
    // The same volume without its tail: 81920 bytes where the disc holds 102400.
    const QByteArray volume = Volume(40, 40, 'v');

    Reading clean = ReadDisc(source.DevicePath(), tmp.File("clean.iso"), true);
    EXPECT_EQ(clean.status, TCreateImage::stDone);
    EXPECT_EQ(clean.image, volume);

    vdrive::Fault fault;
    // READ(10) commands that touch block 35 fail with 03/11/00, an unrecovered read error. With
    // times at -1 the fault does not wear off, so retries fail as well and the later reading with
    // ReadBad off still meets it.
    fault.opcode = 0x28;
    SenseCode::Parse("03/11/00", &fault.sense);
    fault.from = fault.to = 35;
    fault.times = -1;
    ASSERT_TRUE(source.AddFault(fault));
    const QString log = tmp.File("clone.log");
    Reading ignored = ReadDisc(source.DevicePath(), tmp.File("bad.iso"), true, log);
    EXPECT_EQ(ignored.status, TCreateImage::stDone);
    // The bad block turns into zeros in its own place, bytes 71680 to 73727, so the blocks behind
    // it keep their addresses. Leaving it out would shift every later file.
    QByteArray expected = volume;
    expected.replace(35 * 2048, 2048, QByteArray(2048, '\0'));
    EXPECT_EQ(ignored.image, expected);
    const QString logText = QString::fromUtf8(testing_support::ReadAll(log));
    // Three lines name block 35, and the second count shows that no other block was logged: its
    // good neighbours are not given up with it.
    EXPECT_EQ(logText.count(QStringLiteral("LBA 35:")), 3);
    EXPECT_EQ(logText.count(QStringLiteral("LBA")), 3);

    // With ReadBad off the same fault ends the reading, and the part already written is removed.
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

    // An empty tray and a drive that does not exist end in the same status.
    source.RemoveMedium();
    EXPECT_EQ(ReadDisc(source.DevicePath(), tmp.File("empty.iso"), true).status, TCreateImage::stNotReady);
    EXPECT_EQ(ReadDisc(QStringLiteral("virtual:nothing"), tmp.File("none.iso"), true).status, TCreateImage::stNotReady);
}

// Writes sessions of 30 and 24 blocks to a DVD+R and expects the copy to equal the drive's own
// dump, whatever size the second session's descriptor states.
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
        // Asked before the second session is written, because the whole-disc variant has to state
        // an end that depends on where that session will start.
        const uint32_t second = medium->NextTrackStart();
        ASSERT_GT(second, 30u);
        // Both variants are 24 blocks long and differ only in the stated size, second + 24 or 24.
        // The same extent is expected of both, so the reader cannot rely on the descriptor alone.
        QByteArray session2 = Volume(wholeDisc ? second + 24 : 24, 24, 'b');
        ASSERT_EQ(disc.AppendSession(session2, false), std::nullopt);
        // The disc's written extent: the second track as recorded, to its last block.
        ASSERT_TRUE(disc.DumpImage(tmp.File("dump.img")));
        const QByteArray written = testing_support::ReadAll(tmp.File("dump.img"));
        // The dump may run past the 24 blocks handed over, hence only a lower bound here; DiskSize
        // has to match the dump exactly.
        ASSERT_GE(written.size(), qsizetype(second + 24) * 2048);
        EXPECT_EQ(DiskSize(disc.DevicePath()), written.size());

        Reading r = ReadDisc(disc.DevicePath(), tmp.File("two.iso"), false);
        ASSERT_EQ(r.status, TCreateImage::stDone);
        EXPECT_EQ(r.image, written);
        // Block 16 still holds the first session's descriptor. In this disc the reader moves
        // nothing to the front, unlike in the file copies of CloneOfSessions.
        EXPECT_EQ(r.image.left(30 * 2048), Volume(30, 30, 'a'));
        EXPECT_EQ(r.image.mid(30 * 2048, (second - 30) * 2048), QByteArray((second - 30) * 2048, '\0'));
        EXPECT_EQ(r.image.mid(second * 2048, session2.size()), session2);
    }
}

// Answers as the scripted prompt does, and runs AtSave when the save dialog
// has been answered, before anything else of the start happens.
class SaveDialogHook final : public IPrompt {
public:
    // Takes the place of the current prompt on construction, and the destructor puts Inner back.
    // The hook must therefore be destroyed before Inner.
    SaveDialogHook(ScriptedPrompt& Inner, std::function<void()> AtSave) : FInner(Inner), FAtSave(std::move(AtSave))
    {
        SetPrompt(this);
    }
    ~SaveDialogHook() override { SetPrompt(&FInner); }
    int MessageBox(const QString& Text, const QString& Caption, unsigned Flags) override
    {
        return FInner.MessageBox(Text, Caption, Flags);
    }
    QString ChooseSaveFile(const QString& Caption, const QString& Suggested, const QString& Filter) override
    {
        const QString chosen = FInner.ChooseSaveFile(Caption, Suggested, Filter);
        ++saved;
        FAtSave();
        return chosen;
    }
    // Lets a test prove that AtSave really ran, and so that the change it makes took place.
    int saved = 0;

private:
    ScriptedPrompt& FInner;
    std::function<void()> FAtSave;
};

// The common ground of the disc copy tests: own settings and data folder, virtual drives, a
// scripted prompt and a source image. A test prepares a TCloneData, hands it to Run and then looks
// at its page and at the target.
class CloneRoad : public ::testing::Test {
protected:
    compilationtest::OwnSettings settings;
    OwnDataHome home;
    drivetest::VirtualDrives drives;
    TempFolder tmp;
    ScriptedPrompt prompt;
    QObject owner;
    // MakeIso writes into tmp, so tmp has to stay declared above this member.
    QString iso = MakeIso(tmp, "source.iso");

    // Readies the dialog for a copy into the image file Copy.
    void ChooseImageFile(TCloneData& clone, const QString& Copy)
    {
        clone.FormCreate();
        // The image file is the last entry, behind the drives: index 1 with one drive, 2 with two.
        // Counting from the end keeps this right for any number of drives.
        clone.ComboBoxDataTo.SetItemIndex(clone.ComboBoxDataTo.Count() - 1);
        clone.ComboBoxDataToChange();
        prompt.AnswerFile(Copy);
    }

    // Starts the copy and drives its timers to the end of the road.
    void Run(TCloneData& clone)
    {
        {
            ManualClock clock; // the settling wait after the reader starts
            // The manual clock lives only for the click; its block ends before the waits below. A
            // failed assertion in Run returns from Run alone, so the calling test goes on to its
            // own checks.
            ASSERT_TRUE(clone.BtnNextClick());
        }
        ASSERT_TRUE(WaitFor([&] { return bool(clone.CreateImage->Done); }));
        // The dialog's timers are ticked by hand here. The loop goes on while the start timer is
        // on or there is no write result yet, and after a tick that began a write it waits for the
        // result. The limit of 5 turns a road that never ends into a failed page check instead of
        // a hang.
        for (int tick = 0; tick < 5 && (clone.TimerStartRec || clone.PostWriteMode == 0); ++tick) {
            clone.TimerStartRecTick();
            if (clone.TimerWrite) {
                ASSERT_TRUE(WaitFor([&] { return clone.PostWriteMode != 0; }));
            }
        }
        // Ticked last, when the result is known; the tests look at clone.Page only after it.
        clone.TimerChangePageTick();
    }
};

// The simplest road: one drive, so the target list holds that drive at 0 and the image file at 1.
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
    // A file has no writing speed to choose; with a drive as target the row is expected to be
    // visible.
    EXPECT_FALSE(clone.SpeedRowVisible);

    // A cancelled save dialog leaves the first page.
    EXPECT_FALSE(clone.BtnNextClick());
    EXPECT_EQ(clone.Page, TCloneData::pgSelectDevice);

    // Queued only now, so that the attempt above had no file name to take and counted as
    // cancelled.
    prompt.AnswerFile(tmp.File("copy.iso"));
    Run(clone);
    EXPECT_EQ(clone.Page, TCloneData::pgOk);
    EXPECT_EQ(clone.BtnCancelCaption, QStringLiteral("Закрыть"));
    // A disc with a single session is copied byte for byte, so the whole files can be compared.
    EXPECT_EQ(testing_support::ReadAll(tmp.File("copy.iso")), testing_support::ReadAll(iso));
    EXPECT_EQ(Listing(tmp.File("copy.iso")), Listing(iso));
}

// Copies onto a used DVD+RW in a second drive, once for each way the rewrite question can go. Yes
// writes over the old data, No ends with the text for a user's break, and All calls the eraser,
// whose result decides the rest.
TEST_F(CloneRoad, ToASecondDriveThroughEveryRewriteAnswer)
{
    auto reader = drives.Add("a-reader");
    auto writer = drives.Add("b-writer");
    ASSERT_TRUE(reader.InsertImage(vdrive::MediumKind::CdRom, iso));
    // The answer mrAll stands here twice: only eraseDone differs, and it alone changes the final
    // page from error to success.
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
        // Two drives and the image file. Entry 0 of the source list is the reader, entry 1 of the
        // target list the writer.
        ASSERT_EQ(clone.ComboBoxDataTo.Count(), 3);
        clone.DeviceCB.SetItemIndex(0);
        clone.ComboBoxDataTo.SetItemIndex(1);
        clone.ComboBoxDataToChange();
        EXPECT_TRUE(clone.SpeedRowVisible);
        EXPECT_EQ(clone.SpeedCB.Text(0), QStringLiteral("Max"));
        // The disc is marked as formatted to its full capacity before blocks are put on it, and
        // loaded again so that WriteBlocks works on the saved state.
        auto formatted = writer.LoadMedium();
        formatted->formatted = formatted->capacity;
        ASSERT_TRUE(writer.SaveMedium(*formatted));
        // This 20-block volume at address 0 makes the disc count as used, and that is what brings
        // up the question. On a blank disc asked would stay 0.
        const QByteArray old = Volume(20, 20, 'u');
        ASSERT_TRUE(writer.WriteBlocks(*writer.LoadMedium(), 0, reinterpret_cast<const uint8_t*>(old.constData()), 20));
        ASSERT_TRUE(TCdReader::Open(writer.DevicePath())->DiscUsed());
        int asked = 0;
        clone.AskRewrite = [&] {
            ++asked;
            return c.answer;
        };
        QString erased;
        // Erases nothing: it notes the path and returns the scripted result, so the old volume is
        // still there when the copy goes on.
        clone.EraseDisc = [&](const QString& Path) {
            erased = Path;
            return c.eraseDone;
        };
        Run(clone);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(clone.Page, c.page) << clone.LabelErrText.toStdString();
        // The eraser must get the target's path. Given the reader's, it would wipe the disc being
        // copied.
        if (c.answer == ModalResult::mrAll) {
            EXPECT_EQ(erased, writer.DevicePath());
        }
        if (c.page == TCloneData::pgOk) {
            ASSERT_TRUE(writer.DumpImage(tmp.File("target.img")));
            // Only the first source.size() bytes are compared, as the dump may reach further than
            // the copied image.
            const QByteArray source = testing_support::ReadAll(iso);
            EXPECT_EQ(testing_support::ReadAll(tmp.File("target.img")).left(source.size()), source);
        } else {
            EXPECT_EQ(clone.LabelErrText, c.text);
        }
        // The temporary image has to be gone after each round, the failed ones included. The path
        // lies in the test's own data folder, thanks to OwnDataHome.
        EXPECT_FALSE(QFile::exists(GetAppDataSubFolder("template_ISO_clone")));
    }
}

// One drive is both source and target, so the disc is read to a temporary image and the user is
// then asked to change discs. The second round makes the writing itself fail.
TEST_F(CloneRoad, OneDriveAsksForTheBlankDiscAndAWriteErrorShowsTheEnginesText)
{
    auto drive = drives.Add("only");
    ASSERT_TRUE(drive.InsertImage(vdrive::MediumKind::CdRom, iso));
    for (const bool failWrite : {false, true}) {
        SCOPED_TRACE(failWrite);
        // The second round finds the CD-R of the first one in the drive, so the pressed disc is
        // laid in again and the tray closed.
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
            // On the first call the pressed disc is back in the drive. It cannot be written, so
            // the dialog has to ask a second time, with the message about a blank disc.
            if (messages.size() == 1)
                return 1;
            // WRITE(10) fails with 03/0C/00, a write error. The fault is added once the blank disc
            // is in, and with times at -1 repeating the command does not help.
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
            // The fixed beginning is 45 characters long, so a length over 50 shows that the
            // engine's own text follows it.
            EXPECT_GT(clone.LabelErrText.size(), 50);
        }
    }
}

// Here InsertDisc does not load the tray, unlike in the test above, so the dialog itself must
// close it and look at the disc anew.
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
    // One prompt is enough: the blank disc is found after the first answer, and the second message
    // is not needed.
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(clone.Page, TCloneData::pgOk) << clone.LabelErrText.toStdString();
    ASSERT_TRUE(drive.DumpImage(tmp.File("cd.img")));
    EXPECT_EQ(Listing(tmp.File("cd.img")), Listing(iso));
}

// The chosen speed has to last from the dialog to the first write, although the tray is open at
// the start and has to be closed on the way.
TEST_F(CloneRoad, ATargetTrayLeftOpenIsClosedAndWrittenAtTheChosenSpeed)
{
    auto reader = drives.Add("a-reader");
    auto writer = drives.Add("b-writer");
    ASSERT_TRUE(reader.InsertImage(vdrive::MediumKind::CdRom, iso));
    ASSERT_TRUE(writer.InsertBlank(vdrive::MediumKind::DvdPlusR));
    // Bound to the writer's folder, so the reader's commands do not mix into the log.
    testing_support::TCommandRecorder recorder(writer.Folder());
    TCloneData clone(&owner);
    clone.FormCreate();
    clone.DeviceCB.SetItemIndex(0);
    clone.ComboBoxDataTo.SetItemIndex(1);
    clone.ComboBoxDataToChange();
    // Looked up by its text, because the index depends on the speeds the drive offers. The number
    // is DVD speed: 4 times 1385 KB/s is 5540.
    const int fourX = clone.SpeedCB.IndexOf(QStringLiteral("4x (5,540 KB/s)"));
    ASSERT_GE(fourX, 0) << clone.SpeedCB.Items().join(QStringLiteral(" | ")).toStdString();
    clone.SpeedCB.SetItemIndex(fourX);
    clone.SetSpeed();
    // Taken after SetSpeed, so a command sent by the choice itself cannot pass for the one
    // expected before writing.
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
    // SET CD SPEED carries the write speed in bytes 4 and 5 of the command, high byte first: 15 A4
    // is 5540. Commands after the first write are not looked at.
    for (auto c = log.begin(); c != firstWrite; ++c)
        if (c->Op == MmcOp::SetCdSpeed)
            speeds << QString::number(qFromBigEndian<quint16>(c->Cdb + 4));
    // Without this check an empty list would pass below, since it would be compared with a list of
    // no entries.
    ASSERT_FALSE(speeds.isEmpty());
    EXPECT_EQ(speeds, QStringList(speeds.size(), QStringLiteral("5540")))
        << speeds.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(writer.DumpImage(tmp.File("dvd.img")));
    EXPECT_EQ(Listing(tmp.File("dvd.img")), Listing(iso));
}

// Changes the drive's state in the gap between the measurement at the start and the reading.
// SaveDialogHook acts during the start, the single-shot timer while the drive settles, so both
// moments are hit without threads.
TEST_F(CloneRoad, ACopyIsJudgedByTheBlocksItsReaderSetOutToRead)
{
    // What the drive does between the measurement at the start and the
    // reader's own look at the disc. Either way the copy holds every block
    // of the disc the reader found, and it is kept.
    const QString smaller = tmp.Write("small.iso", Volume(20, 20, 's'));
    // The swapped disc must be the smaller one: its complete copy of 40960 bytes would look cut
    // short if judged by the size measured at the start.
    ASSERT_LT(QFileInfo(smaller).size(), QFileInfo(iso).size());
    const struct {
        const char* name;
        bool notReadyAtStart; // the drive, still held, answers "not ready" while the size is measured
        QString swapTo;       // the disc becomes another one before a block is read
    } cases[] = {
        {"not ready while measured", true, {}},
        {"another disc before reading", false, smaller},
    };
    auto drive = drives.Add("reader");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(drive.InsertImage(vdrive::MediumKind::CdRom, iso));
        ASSERT_TRUE(TCdReader::Open(drive.DevicePath())->LoadMedium()); // the last round opened the tray
        TCloneData clone(&owner);
        const QString copy = tmp.File(QStringLiteral("%1.iso").arg(c.name));
        ChooseImageFile(clone, copy);
        SaveDialogHook hook(prompt, [&] {
            if (!c.notReadyAtStart)
                return;
            // TEST UNIT READY answers 02/04/01, a drive that is becoming ready. The hook sets it
            // during the start, and the timer below takes it away before the reader looks.
            vdrive::Fault fault;
            fault.opcode = MmcOp::TestUnitReady;
            SenseCode::Parse("02/04/01", &fault.sense);
            fault.times = -1;
            EXPECT_TRUE(drive.AddFault(fault));
        });
        // While the drive settles, before the reader looks at it.
        QTimer::singleShot(0, &owner, [&] {
            // In the first case this ends the fault the hook has set; in the second there is none
            // and only the disc changes.
            EXPECT_TRUE(drive.ClearFaults());
            if (!c.swapTo.isEmpty()) {
                EXPECT_TRUE(drive.InsertImage(vdrive::MediumKind::CdRom, c.swapTo));
            }
        });
        Run(clone);
        EXPECT_EQ(hook.saved, 1);
        ASSERT_EQ(clone.Page, TCloneData::pgOk) << clone.LabelErrText.toStdString();
        // What counts is the disc the reader met: the swapped one where there was a swap,
        // otherwise the source.
        const QByteArray read = testing_support::ReadAll(c.swapTo.isEmpty() ? iso : c.swapTo);
        EXPECT_EQ(testing_support::ReadAll(copy), read);
        // Progress counts blocks of 2048 bytes. For the smaller disc the maximum must be 20, which
        // shows that it comes from the reader and not from the earlier measurement.
        EXPECT_EQ(clone.TempFilesProgress.Max(), read.size() / 2048);
        EXPECT_EQ(clone.TempFilesProgress.Position(), clone.TempFilesProgress.Max());
        EXPECT_EQ(clone.LabelP1, QStringLiteral("100%"));
    }
}

// Two refused starts on the same dialog, first with no disc and then with an audio disc. Each
// shows one message and leaves the dialog on its first page, ready for another try.
TEST_F(CloneRoad, AudioCdAndEmptyTrayAreRefusedAtTheStart)
{
    auto drive = drives.Add("only");
    TCloneData clone(&owner);
    clone.FormCreate();
    EXPECT_FALSE(clone.BtnNextClick());
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(prompt.asked[0].text.startsWith(QStringLiteral("Диск отсутствует в приводе.")));

    vdrive::AudioCdSpec spec;
    // One track of 4 raw audio sectors of 2352 bytes, 9408 bytes in all. It holds no data track
    // that could be copied.
    spec.tracks.push_back({QByteArray(2352 * 4, '\1'), {}, {}});
    ASSERT_TRUE(vdrive::InsertAudioCd(drive, spec));
    EXPECT_FALSE(clone.BtnNextClick());
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_TRUE(prompt.asked[1].text.startsWith(QStringLiteral("В выбранном приводе находится Audio CD.")));
    EXPECT_EQ(clone.Page, TCloneData::pgSelectDevice);
}

// ---- Discs of several sessions ---------------------------------------------------

namespace {

using burntest::Tree;

// The sessions a user writes with the program: the second keeps the first's
// files and adds its own.
const Tree kFirstSession{
    {QStringLiteral("Документы"), "<dir>"},
    {QStringLiteral("Документы/Отчёт.txt"), testing_support::PatternBytes(5000, 1)},
    {QStringLiteral("фото.bin"), testing_support::PatternBytes(300000, 2)},
};
const Tree kSecondSession{
    {QStringLiteral("новый файл.txt"), "добавлено позже"},
    {QStringLiteral("Добавленная папка"), "<dir>"},
    {QStringLiteral("Добавленная папка/x.bin"), testing_support::PatternBytes(100000, 3)},
};

// What a reader of the last session should see. The two trees share no name, so insert replaces
// nothing and the result has six entries, two folders and four files.
Tree Both()
{
    Tree t = kFirstSession;
    for (auto it = kSecondSession.begin(); it != kSecondSession.end(); ++it)
        t.insert(it.key(), it.value());
    return t;
}

// A sector past the end comes back empty, so a caller may look at single bytes only for sectors
// inside the image.
QByteArray SectorOf(const QByteArray& Image, quint32 N)
{
    return Image.mid(qsizetype(N) * 2048, 2048);
}

// The sectors of a session's recognition sequence through its ISO 9660 terminator.
quint32 IsoDescriptorSectors(const QByteArray& Image, quint32 Session)
{
    // The terminator has type 255. Found at 18, it gives 18 - 15 = 3 sectors, itself included. 0
    // means that sectors 16 to 31 of the session hold none.
    for (quint32 n = 16; n < 32; ++n)
        if (quint8(SectorOf(Image, Session + n)[0]) == 255)
            return n - 15;
    return 0;
}

// The sectors where two images of one size differ.
std::vector<quint32> Differing(const QByteArray& A, const QByteArray& B)
{
    // The length of A sets the range, so callers check first that both images are equally long.
    std::vector<quint32> out;
    for (quint32 n = 0; qsizetype(n) * 2048 < A.size(); ++n)
        if (SectorOf(A, n) != SectorOf(B, n))
            out.push_back(n);
    return out;
}

// The disc of a test: the session start of its last session and its written extent.
struct SessionsDisc {
    // Stays 0 when MakeDisc could not make its two sessions; the tests check it before they use
    // the rest.
    quint32 lastSession = 0;
    QString dump;
    QByteArray written;
};

// What udfinfo reads of an image whose session starts at Session: the file
// count, none without a UDF volume, and its warnings.
struct UdfReport {
    std::optional<int> files;
    QString warnings;
};

UdfReport UdfInfo(const QString& Image, quint32 Session)
{
    // The start block lets the tool read the original from its last session and the copy from 0,
    // so that the two reports can be compared.
    const imagetest::ProcessResult r =
        imagetest::RunTool(QStringLiteral("udfinfo"), {QStringLiteral("--startblock=%1").arg(Session), Image});
    UdfReport report;
    // The warnings quote the image's path. A fixed word in its place lets reports on two different
    // files compare equal.
    report.warnings = QString::fromUtf8(r.err).trimmed().replace(Image, QStringLiteral("<image>"));
    static const QRegularExpression files(QStringLiteral("^numfiles=(\\d+)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = files.match(QString::fromUtf8(r.out));
    // A count is taken only from a run that succeeded; otherwise files stays empty, which the
    // tests read as no UDF volume.
    if (r.exitCode == 0 && m.hasMatch())
        report.files = m.captured(1).toInt();
    return report;
}

// Adds to CloneRoad discs burned with the program's own burner in two sessions, and readers from
// outside the program to judge the copies.
class CloneOfSessions : public CloneRoad {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running at all.
        if (!burntest::HaveReaders())
            GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    }

    // Burns Folder as a new session of the disc in Drive, with a component
    // of its own; Append imports the disc's last session first.
    void BurnSession(const vdrive::VirtualDrive& Drive, const QString& Folder, bool Append, bool Bridge)
    {
        ManualClock clock;
        TDiscBurner burner(&owner);
        ASSERT_TRUE(burner.InitializeASPI(false, QString(), tmp.File("burn.log")));
        int index = -1;
        // The burner is addressed by index but the test knows a path, so the list is searched. If
        // the drive is missing, index stays -1 and the check below stops before it is cast to an
        // unsigned byte.
        for (int i = 0; i < burner.DeviceCount(); ++i)
            if (PreBurnerUnit::DevicePathFromDisplayName(burner.GetDeviceName(uint8_t(i))) == Drive.DevicePath())
                index = i;
        ASSERT_TRUE(index >= 0 && burner.SelectDevice(uint8_t(index)));
        // Starts out as failed, so only the burner's own report can make the session count as
        // good.
        bool done = false, failed = true;
        burner.OnWriteDone = [&](QObject*, uint8_t, bool Failed) {
            done = true;
            failed = Failed;
        };
        burner.ClearAll();
        burner.SetJolietFileSystem(true);
        burner.SetUDFBridge(Bridge);
        // The import comes before the insertion, so the new folder joins the old session's tree
        // and the new session shows both. An import that brings nothing would leave the old files
        // out, hence the check for more than 0.
        if (Append) {
            ASSERT_GT(burner.ImportSessionW(0, QStringLiteral("\\")), 0);
        }
        ASSERT_TRUE(burner.InsertDirW(QStringLiteral("\\"), Folder, QStringLiteral("*.*"), true, false));
        // Lays out the session and has to precede Burn; 0 means that no layout was made.
        ASSERT_GT(burner.Prepare(), 0u) << burner.CDFiles.LayoutError.toStdString();
        ASSERT_TRUE(burner.Burn());
        ASSERT_TRUE(WaitFor([&] { return done; }));
        ASSERT_FALSE(failed) << burner.ErrorStringW().toStdString();
    }

    // The content <dir> marks a folder; everything else is taken as the bytes of a file.
    void WriteTree(const Tree& T, const QString& Folder)
    {
        QDir().mkpath(tmp.File(Folder));
        for (auto it = T.begin(); it != T.end(); ++it)
            if (it.value() == "<dir>")
                QDir().mkpath(tmp.File(Folder + QLatin1Char('/') + it.key()));
            else
                tmp.Write(Folder + QLatin1Char('/') + it.key(), it.value());
    }

    // A blank DVD+R in Drive, written in two sessions, the tray closed.
    SessionsDisc MakeDisc(const vdrive::VirtualDrive& Drive, bool FirstBridge, bool SecondBridge)
    {
        WriteTree(kFirstSession, QStringLiteral("one"));
        // This folder holds the new files only. Those of the first session reach the second
        // through the import in BurnSession.
        WriteTree(kSecondSession, QStringLiteral("two"));
        SessionsDisc d;
        EXPECT_TRUE(Drive.InsertBlank(vdrive::MediumKind::DvdPlusR));
        EXPECT_TRUE(TCdReader::Open(Drive.DevicePath())->LoadMedium());
        BurnSession(Drive, tmp.File("one"), false, FirstBridge);
        BurnSession(Drive, tmp.File("two"), true, SecondBridge);
        const auto medium = Drive.LoadMedium();
        // The function returns a value, so the ASSERT macros cannot be used in it. A disc of the
        // wrong shape is reported here and handed back with lastSession 0, at which the tests
        // stop.
        EXPECT_TRUE(medium && medium->tracks.size() == 2 && medium->closedSessions == 2);
        if (!medium || medium->tracks.size() != 2)
            return d;
        // Two closed sessions with two tracks in all mean one track each, so the last track's
        // start is also the last session's.
        d.lastSession = medium->tracks.back().start;
        d.dump = tmp.File(QStringLiteral("disc%1.img").arg(++FDiscs));
        EXPECT_TRUE(Drive.DumpImage(d.dump));
        d.written = testing_support::ReadAll(d.dump);
        // The last session's volume covers the whole disc, as the copy needs.
        const QByteArray pvd = SectorOf(d.written, d.lastSession + 16);
        EXPECT_EQ(qFromLittleEndian<quint32>(pvd.constData() + 80), quint32(d.written.size() / 2048));
        return d;
    }

    // What bsdtar and osirrox show of an image.
    void ExpectIsoView(const QString& Image, const Tree& Expected)
    {
        // Each reading gets folders of its own, so files left from an earlier extraction cannot
        // stand in for missing ones.
        const QString n = QString::number(++FReads);
        imagetest::ExpectSameTree(burntest::ExtractWithBsdtar(Image, tmp.File("bsdtar" + n)), Expected);
        imagetest::ExpectSameTree(burntest::ExtractWithOsirrox(Image, tmp.File("osirrox" + n)), Expected);
    }

private:
    int FDiscs = 0;
    int FReads = 0;
};

} // namespace

// Copies a two-session disc to each kind of target and expects readers that start at the beginning
// of the copy to see the files of both sessions. File copies are then compared sector by sector
// with the disc.
TEST_F(CloneOfSessions, EveryTargetShowsTheLastSessionsFiles)
{
    auto source = drives.Add("a-source");
    auto second = drives.Add("b-target");
    enum Target { File, SameDrive, SecondDrive };
    const struct {
        const char* name;
        Target target;
        bool ownSizeOnly; // the last session's descriptors state its own size, as some writers make them
    } cases[] = {
        {"to a file", File, false},
        {"to a file, the last session stating its own size", File, true},
        {"within one drive", SameDrive, false},
        {"to a second drive", SecondDrive, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        SessionsDisc disc = MakeDisc(source, false, false);
        ASSERT_GT(disc.lastSession, 0u);
        const quint32 blocks = quint32(disc.written.size() / 2048);
        if (c.ownSizeOnly) {
            const auto medium = source.LoadMedium();
            ASSERT_TRUE(medium);
            // Sectors 16 and 17 of the last session, primary and Joliet, are rewritten to state
            // the session's size in both byte orders. On a disc of 1000 blocks whose last session
            // starts at 600 they would state 400. The same change goes into disc.written, so the
            // comparisons below still describe the disc in the drive.
            for (quint32 n = disc.lastSession + 16; n < disc.lastSession + 18; ++n) {
                QByteArray d = SectorOf(disc.written, n);
                qToLittleEndian<quint32>(blocks - disc.lastSession, d.data() + 80);
                qToBigEndian<quint32>(blocks - disc.lastSession, d.data() + 84);
                ASSERT_TRUE(source.WriteBlocks(*medium, n, reinterpret_cast<const uint8_t*>(d.constData()), 1));
                disc.written.replace(qsizetype(n) * 2048, 2048, d);
            }
        }
        TCloneData clone(&owner);
        clone.FormCreate();
        clone.DeviceCB.SetItemIndex(0);
        // The target list holds the source drive at 0, the second drive at 1 and the image file at
        // 2.
        clone.ComboBoxDataTo.SetItemIndex(c.target == File ? 2 : c.target == SameDrive ? 0 : 1);
        clone.ComboBoxDataToChange();
        const QString copy = tmp.File(QStringLiteral("copy%1.iso").arg(round));
        if (c.target == File)
            prompt.AnswerFile(copy);
        if (c.target == SecondDrive) {
            ASSERT_TRUE(second.InsertBlank(vdrive::MediumKind::DvdPlusR));
            ASSERT_TRUE(TCdReader::Open(second.DevicePath())->LoadMedium());
        }
        // Within one drive the user lays a blank disc into the tray opened after reading.
        clone.InsertDisc = [&](const QString&) {
            source.RemoveMedium();
            EXPECT_TRUE(source.InsertBlank(vdrive::MediumKind::DvdPlusR));
            return 1;
        };
        Run(clone);
        ASSERT_EQ(clone.Page, TCloneData::pgOk) << clone.LabelErrText.toStdString();

        QString result = copy;
        if (c.target != File) {
            result = tmp.File(QStringLiteral("target%1.img").arg(round));
            // A drive target is judged by what lies on its disc, read back as an image; a file
            // target is the image itself.
            ASSERT_TRUE((c.target == SameDrive ? source : second).DumpImage(result));
        }
        ExpectIsoView(result, Both());
        if (c.target != File)
            continue;
        // The copy is the disc's extent; at 16 stand the last session's
        // descriptors, stating the whole copy as their volume.
        const QByteArray image = testing_support::ReadAll(copy);
        ASSERT_EQ(image.size(), disc.written.size());
        const quint32 descriptors = IsoDescriptorSectors(disc.written, disc.lastSession);
        ASSERT_EQ(descriptors, 3u) << "primary, Joliet, terminator";
        std::vector<quint32> changed;
        for (quint32 n = 16; n < 16 + descriptors; ++n) {
            QByteArray expected = SectorOf(disc.written, disc.lastSession + n);
            // Primary (1) and supplementary (2) descriptors carry the volume size at 80 and 84, so
            // there the copy must state all its blocks. The terminator has no such field and is
            // expected as it was.
            if (expected[0] == 1 || expected[0] == 2) {
                qToLittleEndian<quint32>(blocks, expected.data() + 80);
                qToBigEndian<quint32>(blocks, expected.data() + 84);
            }
            EXPECT_EQ(SectorOf(image, n), expected) << n;
            if (SectorOf(image, n) != SectorOf(disc.written, n))
                changed.push_back(n);
        }
        EXPECT_EQ(changed, std::vector<quint32>({16, 17})) << "the terminators are alike";
        // Apart from these two sectors the copy must equal the disc, the first session's files and
        // the gap between sessions included.
        EXPECT_EQ(Differing(image, disc.written), changed);
    }
}

// UDF readers start from the anchor at sector 256, which on the disc is the first session's. The
// copy must therefore carry the last session's UDF view there or, if that session has none, no UDF
// at all.
TEST_F(CloneOfSessions, AFileCopyShowsTheLastSessionsUdfViewAndNoOlderOne)
{
    if (!burntest::HaveUdfReaders())
        GTEST_SKIP() << "7zz and udfinfo (packages 7zip, udftools) are needed";
    const struct {
        const char* name;
        bool firstBridge, secondBridge;
    } cases[] = {
        {"UDF in both sessions", true, true},
        {"UDF in the first session only", true, false},
    };
    auto source = drives.Add("source");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionsDisc disc = MakeDisc(source, c.firstBridge, c.secondBridge);
        // The last session has to begin behind sector 256, so that changing the copy's anchor
        // touches only the area of the first session.
        ASSERT_GT(disc.lastSession, 256u);
        TCloneData clone(&owner);
        const QString copy = tmp.File(QStringLiteral("%1.iso").arg(c.name));
        ChooseImageFile(clone, copy);
        Run(clone);
        ASSERT_EQ(clone.Page, TCloneData::pgOk) << clone.LabelErrText.toStdString();

        ExpectIsoView(copy, Both());
        // UDF readers of the copy agree with those of the disc read from its last session.
        const std::optional<Tree> udf =
            burntest::ExtractWithSevenZip(copy, tmp.File(QStringLiteral("7z %1").arg(c.name)));
        const UdfReport onCopy = UdfInfo(copy, 0);
        const UdfReport onDisc = UdfInfo(disc.dump, disc.lastSession);
        EXPECT_EQ(onCopy.files, onDisc.files);
        EXPECT_EQ(onCopy.warnings.toStdString(), onDisc.warnings.toStdString());
        const QByteArray image = testing_support::ReadAll(copy);
        ASSERT_EQ(image.size(), disc.written.size());
        const QByteArray anchor = SectorOf(image, 256);
        // The first session's recognition sequence: its ISO descriptors and UDF's extended area.
        const quint32 firstSequence = IsoDescriptorSectors(disc.written, 0) + 3;
        if (c.secondBridge) {
            ASSERT_TRUE(udf) << "7-Zip finds no UDF volume";
            imagetest::ExpectSameTree(*udf, Both());
            // The four files of Both(); the two folders are not counted.
            EXPECT_EQ(onCopy.files, 4);
            // The last session's anchor, standing at 256.
            EXPECT_EQ(qFromLittleEndian<quint32>(anchor.constData() + 12), 256u);
            // The first 16 bytes are the descriptor's tag, which holds its own location and a
            // checksum over it. They must differ from the disc's, as the anchor has moved; the
            // rest, pointing to the volume's descriptors, must not.
            EXPECT_EQ(anchor.mid(16), SectorOf(disc.written, disc.lastSession + 256).mid(16));
        } else {
            EXPECT_FALSE(udf) << "a UDF view of the first session alone";
            EXPECT_FALSE(onCopy.files);
            // The first session's anchor is wiped. Left in place, it would show UDF readers the
            // old files without the new ones.
            EXPECT_EQ(anchor, QByteArray(2048, '\0'));
        }
        // What changed: the sequence at 16 and the anchor; the rest is the disc's.
        const quint32 sequence = IsoDescriptorSectors(disc.written, disc.lastSession) + (c.secondBridge ? 3 : 0);
        std::vector<quint32> expected;
        // Runs over the longer of the two sequences. If the first session has 6 sectors and the
        // last 3, sectors 16 to 18 take the new descriptors and 19 to 21 must be zeros, or remains
        // of the old UDF marks would stay.
        for (quint32 n = 16; n < 16 + std::max(sequence, firstSequence); ++n) {
            const QByteArray now = SectorOf(image, n);
            EXPECT_EQ(now, n < 16 + sequence ? SectorOf(disc.written, disc.lastSession + n) : QByteArray(2048, '\0'))
                << n;
            // Sectors that are alike in both sessions are left out, since Differing will not
            // report them either.
            if (now != SectorOf(disc.written, n))
                expected.push_back(n);
        }
        // Different in both cases: the anchor there is either replaced or cleared.
        expected.push_back(256);
        EXPECT_EQ(Differing(image, disc.written), expected);
    }
}

// Builds a disc on which moving the last session's descriptors to the front would destroy a file
// that is still in use. The reader must then leave the copy as the disc is and say so in its log.
TEST_F(CloneOfSessions, DescriptorsThatWouldCoverOldDataAreNotWritten)
{
    // A first session whose one file lies at sector 18, right behind its
    // primary descriptor and terminator; the appended session keeps the file
    // and needs three sectors from 16 (primary, Joliet, terminator).
    QByteArray first(32 * 2048, '\0');
    // The image is laid out by hand: primary descriptor at 16, terminator at 17, the file's data
    // at 18, the path tables at 19 and 20, the root directory at 21.
    char* base = first.data();
    // ISO 9660 stores many numbers twice, the little-endian form followed by the big-endian one.
    const auto both32 = [](char* At, quint32 V) {
        qToLittleEndian<quint32>(V, At);
        qToBigEndian<quint32>(V, At + 4);
    };
    const auto both16 = [](char* At, quint16 V) {
        qToLittleEndian<quint16>(V, At);
        qToBigEndian<quint16>(V, At + 2);
    };
    const auto record = [&](char* At, quint32 Extent, quint32 Size, quint8 Flags, const QByteArray& Name) {
        // A directory record has 33 fixed bytes and the name, padded to an even length. A one-byte
        // name gives 34, the nine characters of OLD.BIN;1 give 42.
        const int length = 33 + int(Name.size()) + (Name.size() % 2 == 0 ? 1 : 0);
        At[0] = char(length);
        both32(At + 2, Extent);
        both32(At + 10, Size);
        At[25] = char(Flags);
        both16(At + 28, 1);
        At[32] = char(Name.size());
        std::memcpy(At + 33, Name.constData(), size_t(Name.size()));
        return length;
    };
    char* pvd = base + 16 * 2048;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    // The text fields are padded with spaces; the 64 bytes cover the system name at 8 and the
    // volume name at 40.
    std::memset(pvd + 8, ' ', 64);
    std::memcpy(pvd + 40, "OLD", 3);
    both32(pvd + 80, 32);
    both16(pvd + 120, 1);
    both16(pvd + 124, 1);
    both16(pvd + 128, 2048);
    // The path table's size: its one entry, the root, takes 8 fixed bytes, a one-byte name and a
    // byte of padding.
    both32(pvd + 132, 10);
    qToLittleEndian<quint32>(19, pvd + 140);
    qToBigEndian<quint32>(20, pvd + 148);
    // The root's own record lies inside the descriptor. Flag 2 marks a directory, and a single
    // zero byte is its name.
    record(pvd + 156, 21, 2048, 2, QByteArray(1, '\0'));
    pvd[881] = 1;
    char* terminator = base + 17 * 2048;
    terminator[0] = char(0xFF);
    std::memcpy(terminator + 1, "CD001", 5);
    terminator[6] = 1;
    const QByteArray oldData = testing_support::PatternBytes(2048, 7);
    std::memcpy(base + 18 * 2048, oldData.constData(), 2048);
    // The same table in both byte orders, little-endian at 19 and big-endian at 20: one entry with
    // a name of length 1, its extent 21 and itself, number 1, as parent.
    for (const quint32 table : {19u, 20u}) {
        char* p = base + table * 2048;
        p[0] = 1;
        if (table == 19) {
            qToLittleEndian<quint32>(21, p + 2);
            qToLittleEndian<quint16>(1, p + 6);
        } else {
            qToBigEndian<quint32>(21, p + 2);
            qToBigEndian<quint16>(1, p + 6);
        }
    }
    char* root = base + 21 * 2048;
    // A directory begins with records for itself and its parent, named by the bytes 0 and 1. The
    // root is its own parent, so both point to 21.
    root += record(root, 21, 2048, 2, QByteArray(1, '\0'));
    root += record(root, 21, 2048, 2, QByteArray(1, '\1'));
    record(root, 18, 2048, 0, "OLD.BIN;1");

    auto source = drives.Add("source");
    ASSERT_TRUE(source.InsertBlank(vdrive::MediumKind::DvdPlusR));
    ASSERT_EQ(source.AppendSession(first, false), std::nullopt);
    WriteTree(kSecondSession, QStringLiteral("two"));
    BurnSession(source, tmp.File("two"), true, false);
    ASSERT_TRUE(source.DumpImage(tmp.File("disc.img")));
    const QByteArray disc = testing_support::ReadAll(tmp.File("disc.img"));
    // The start of the appended session, needed by the outside reader below to find that session
    // in the disc and in the copy.
    const quint32 last = source.LoadMedium()->tracks.back().start;
    // The precondition of the test: three sectors from 16 reach to 18, where the old file's data
    // lies. With two there would be no conflict.
    ASSERT_EQ(IsoDescriptorSectors(disc, last), 3u);
    // The disc itself, read from its last session, keeps the old file.
    Tree expected = kSecondSession;
    expected.insert(QStringLiteral("OLD.BIN"), oldData);
    imagetest::ExpectSameTree(burntest::ExtractWithXorriso(tmp.File("disc.img"), last, tmp.File("disc")), expected);

    const Reading copy = ReadDisc(source.DevicePath(), tmp.File("copy.iso"), false, tmp.File("clone.log"));
    // Leaving the descriptors where they are is no error; the reading still ends as done.
    ASSERT_EQ(copy.status, TCreateImage::stDone);
    // The copy is the disc, byte for byte: the old file's data is whole, and
    // a reader told where the last session starts still finds everything.
    EXPECT_TRUE(copy.image == disc);
    imagetest::ExpectSameTree(burntest::ExtractWithXorriso(tmp.File("copy.iso"), last, tmp.File("copy")), expected);
    const QString log = QString::fromUtf8(testing_support::ReadAll(tmp.File("clone.log")));
    // The log is where a user can learn why the copy's front still shows the first session.
    EXPECT_TRUE(log.contains(QStringLiteral("sectors 16-18 are used by the last session"))) << log.toStdString();
}
