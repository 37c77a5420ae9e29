// The component's erase, verify and duplicate-detection runs as its owners
// use them: the events in the order of a task (erase, write, verify), each on
// the main thread with the component as sender, and no run started while
// another goes on.

#include "engine/dbeDiscBurner.h"
#include "engine/tests/BurnTestSupport.h"
#include "engine/tests/ImageTestSupport.h"
#include "platform/Clock.h"
#include "platform/MmcOpcodes.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace burntest;
using testing_support::PatternBytes;
using vdrive::MediumKind;

namespace {

class ComponentRuns : public BurnFixture {
protected:
    void NewRecordingBurner()
    {
        // The handlers are set on the burner object, so a new one has to exist before they are
        // assigned.
        NewBurner();
        burner->OnEraseDone = [this](QObject* Sender, uint8_t, bool Failed) {
            EXPECT_EQ(Sender, burner.get());
            events.push_back(Failed ? "erase failed" : "erase");
            // Called after the event is recorded, so whatever a test starts from here comes after
            // "erase" in the list.
            if (onErase)
                onErase();
        };
        burner->OnWriteDone = [this](QObject* Sender, uint8_t, bool Failed) {
            EXPECT_EQ(Sender, burner.get());
            ++writeDone;
            events.push_back(Failed ? "write failed" : "write");
            // As the wizard does: a good write is verified.
            if (!Failed && verifyAfterWrite) {
                // Started from inside the write's own callback, so the component must already
                // accept a new run at that point.
                EXPECT_TRUE(burner->VerifyDisc(false, false));
            }
        };
        burner->OnVerifyDone = [this](QObject* Sender, uint8_t, int FileId, bool Failed) {
            EXPECT_EQ(Sender, burner.get());
            verified.push_back({FileId, Failed});
        };
    }

    void AddFixture()
    {
        tree = WriteFixture(tmp, QStringLiteral("src"), 1);
        burner->ClearAll();
        // A fatal assertion in a helper leaves just the helper; the calling test goes on.
        ASSERT_TRUE(burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("src")), QStringLiteral("*.*"),
                                       true, false));
    }

    bool WaitForFinalVerify(size_t Finals = 1)
    {
        // The report with file id -1 closes a verify run, so counting those counts finished runs.
        // Old entries count too: a test that verifies again must clear the list first or ask for a
        // higher number.
        return testing_support::WaitFor([&] {
            return size_t(std::count_if(verified.begin(), verified.end(),
                                        [](const auto& v) { return v.first == -1; })) >= Finals;
        });
    }

    Tree tree;
    std::vector<std::string> events;
    // File id and failed flag in the order of arrival; id -1 stands for the run as a whole.
    std::vector<std::pair<int, bool>> verified;
    bool verifyAfterWrite = false;
    std::function<void()> onErase;
};

TEST_F(ComponentRuns, WriteThenVerifyReportsEveryFileAndAChangedByteFailsExactlyThatFile)
{
    ASSERT_TRUE(FDrive->InsertBlank(MediumKind::DvdPlusR));
    NewRecordingBurner();
    AddFixture();
    verifyAfterWrite = true;
    // The result is the failed flag, so false means a good write.
    EXPECT_FALSE(BurnAndWait());
    ASSERT_TRUE(WaitForFinalVerify());
    // One report per file with a source of its own, then the final one.
    std::vector<std::pair<int, bool>> expected;
    // Directories get no report. The lists are compared whole, so a missing, repeated or reordered
    // report fails as well.
    for (int i = 0; i < int(burner->FileCount()); ++i)
        if (!burner->IsDirectory(i))
            expected.push_back({i, false});
    expected.push_back({-1, false});
    EXPECT_EQ(verified, expected);
    EXPECT_EQ(burner->VerifyProgress(), burner->VerifySize());
    EXPECT_EQ(burner->ComponentStatus(), csIdle);

    // One byte of one file changed on the disc.
    const int victim = int(burner->FindFile("\\Music", "Track 1.mp3"));
    // Guards the index below against a file that was not found.
    ASSERT_GE(victim, 0);
    // A file's address counts from the first data sector, so both are needed to find its place on
    // the disc.
    const quint32 sector = burner->CDFiles.FirstDataSector + burner->CDFiles.Files[size_t(victim)]->Address;
    QFile data(FDrive->DataFilePath(*MediumNow()));
    ASSERT_TRUE(data.open(QIODevice::ReadWrite));
    // The offset lies in the file's first sector; the file has to be longer than 1234 bytes, or
    // the change would land behind its content.
    ASSERT_TRUE(data.seek(qint64(sector) * 2048 + 1234));
    char byte = 0;
    ASSERT_TRUE(data.getChar(&byte));
    // getChar moved the position on by one, so it is set back to overwrite the same byte.
    ASSERT_TRUE(data.seek(qint64(sector) * 2048 + 1234));
    // XOR with a value other than zero changes the byte whatever it was.
    ASSERT_TRUE(data.putChar(char(byte ^ 0x55)));
    data.close();

    // Without this the wait below would find the -1 of the first run and return at once.
    verified.clear();
    // The digests of the sources are kept; the disc is read again.
    ASSERT_TRUE(burner->VerifyDisc(false, false));
    ASSERT_TRUE(WaitForFinalVerify());
    // The run as a whole fails together with the changed file, and the other files must still
    // pass.
    for (const auto& [id, failed] : verified)
        EXPECT_EQ(failed, id == victim || id == -1) << id;
}

TEST_F(ComponentRuns, EraseEndsOnceAndNoOtherRunStartsMeanwhile)
{
    // A CD-RW that takes a while to blank.
    vdrive::DriveConfig config = FDrive->Config();
    // Long enough for the calls below to arrive while the disc is still being blanked.
    config.busy.blankMs = 60000;
    ASSERT_TRUE(FDrive->SetConfig(config));
    ASSERT_TRUE(FDrive->InsertBlank(MediumKind::CdRw));
    NewRecordingBurner();
    AddFixture();
    // The first burn gives the erase something to remove and counts as the first of the two writes
    // awaited below.
    EXPECT_FALSE(BurnAndWait());
    ASSERT_FALSE(MediumNow()->Empty());

    // The pre-burn erase: the burn starts from the erase's end.
    ASSERT_GT(burner->Prepare(), 0u);
    bool burnStarted = false;
    // Burn() is called from the erase's callback, where it must be accepted, although the same
    // call is refused while the erase runs.
    onErase = [&] { burnStarted = burner->Burn(); };
    ASSERT_TRUE(burner->EraseDisc(true));
    EXPECT_EQ(burner->ComponentStatus(), csErasing);
    // A second erase, a burn, a verify and a duplicate search are each refused during the erase,
    // and none may leave an event in the list checked below.
    EXPECT_FALSE(burner->EraseDisc(true));
    EXPECT_FALSE(burner->Burn());
    EXPECT_FALSE(burner->VerifyDisc(false, false));
    EXPECT_FALSE(burner->GenerateSmartReferences());
    ASSERT_TRUE(WaitForWriteDone(2));
    EXPECT_TRUE(burnStarted);
    EXPECT_EQ(events, (std::vector<std::string>{"write", "erase", "write"}));
    EXPECT_EQ(Only(Log(), MmcOp::Blank).size(), 1u) << "one BLANK";
    EXPECT_EQ(MediumNow()->closedSessions, 1) << "the burn after the erase is the disc's only session";
}

TEST_F(ComponentRuns, EraseOfAWriteOnceDiscFailsOnce)
{
    ASSERT_TRUE(FDrive->InsertBlank(MediumKind::CdR));
    NewRecordingBurner();
    // The call itself succeeds, because it reports the start of the run; the failure arrives later
    // through OnEraseDone.
    ASSERT_TRUE(burner->EraseDisc(false));
    ASSERT_TRUE(testing_support::WaitFor([&] { return !events.empty(); }));
    // The wait ends at the first event. Handling messages once more lets a second report that is
    // already queued show up in the comparison.
    Clock::ProcessMessages();
    EXPECT_EQ(events, std::vector<std::string>{"erase failed"});
    EXPECT_EQ(burner->ComponentStatus(), csIdle);
}

TEST_F(ComponentRuns, DuplicateFilesShareOneExtentInTheImage)
{
    ASSERT_TRUE(FDrive->InsertBlank(MediumKind::DvdPlusR));
    NewRecordingBurner();
    // -1 marks that no result has come yet, which the wait below relies on. The failed flag starts
    // as true, so a good result has to be reported.
    int saved = -1;
    bool failed = true;
    burner->OnGenerateSmartReferencesDone = [&](QObject* Sender, bool Failed, int CanSaveBytes) {
        EXPECT_EQ(Sender, burner.get());
        failed = Failed;
        saved = CanSaveBytes;
    };
    const QByteArray same = PatternBytes(10000, 5);
    burner->ClearAll();
    ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("a/one.bin"), same)));
    ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("b/two.bin"), same)));
    ASSERT_TRUE(
        burner->InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("c/other.bin"), PatternBytes(10000, 6))));
    ASSERT_TRUE(burner->GenerateSmartReferences());
    ASSERT_TRUE(testing_support::WaitFor([&] { return saved >= 0; }));
    EXPECT_FALSE(failed);
    // 10000 bytes take five sectors of 2048, that is 10240, and one of the two equal copies can be
    // saved. The third file has the same size but other content and adds nothing.
    EXPECT_EQ(saved, 10240);

    ASSERT_GT(burner->Prepare(), 0u);
    const QString image = tmp.File(QStringLiteral("dup.iso"));
    ASSERT_TRUE(burner->BuildISOImageW(image));
    ASSERT_TRUE(WaitForWriteDone());
    const QMap<QString, quint32> extents = JolietExtents(testing_support::ReadAll(image), 0);
    // value() gives 0 for an unknown name, so an empty map would pass this line; the next one
    // would then fail.
    EXPECT_EQ(extents.value(QStringLiteral("one.bin")), extents.value(QStringLiteral("two.bin")));
    EXPECT_NE(extents.value(QStringLiteral("one.bin")), extents.value(QStringLiteral("other.bin")));
    if (HaveReaders()) {
        // Sharing an extent must not cost the second name its content, so it is read back in full.
        const Tree back = ExtractWithBsdtar(image, tmp.File(QStringLiteral("b")));
        EXPECT_EQ(back.value(QStringLiteral("two.bin")), same);
    }
}

} // namespace
