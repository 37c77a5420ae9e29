// Image files through the burner component: BuildISOImageW writes the laid-
// out tree into a file, BurnISOImageW writes a file onto the disc, and the
// failures of the files on either side end the run as failed with their name.

#include "engine/dbeDiscBurner.h"
#include "engine/tests/BurnTestSupport.h"
#include "engine/tests/ImageTestSupport.h"
#include "foundation/tests/FileSizeLimit.h"
#include "platform/Clock.h"
#include "platform/MmcOpcodes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

using namespace burntest;
using testing_support::PatternBytes;
using vdrive::MediumKind;

namespace {

// Sets up a BD-R, a burner holding the laid-out fixture tree, and a path for the image. Tests that
// change the tree have to call Prepare again before they build or burn.
class ImageFiles : public BurnFixture {
protected:
    void SetUp() override
    {
        BurnFixture::SetUp();
        Insert(MediumKind::BdR);
        tree = WriteFixture(tmp, QStringLiteral("src"), 1);
        burner->ClearAll();
        ASSERT_TRUE(burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("src")), QStringLiteral("*.*"),
                                       true, false));
        ASSERT_GT(burner->Prepare(), 0u);
        // Just a path: no file is made here, so a test that wants an earlier file under this name
        // writes it first.
        image = tmp.File(QStringLiteral("out.iso"));
    }

    // Builds the image; returns the WriteFailed flag of its end.
    bool Build(const QString& FileName)
    {
        // The count is taken before the start, so an end reported before the wait begins is still
        // seen, and a test may run several builds or burns in a row.
        const int before = writeDone;
        // A refused start reports no end, so waiting for one would be in vain. True therefore
        // means either refused at once or ended as failed.
        if (!burner->BuildISOImageW(FileName))
            return true;
        EXPECT_TRUE(WaitForWriteDone(before + 1));
        return writeFailed;
    }

    Tree tree;
    QString image;
};

TEST_F(ImageFiles, BuiltImageIsReadBackAndBurnedImageEqualsTheDumpedDisc)
{
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    ASSERT_FALSE(Build(image));
    EXPECT_EQ(burner->ComponentStatus(), csIdle);
    const QByteArray bytes = testing_support::ReadAll(image);
    EXPECT_EQ(bytes.size(), qint64(burner->ImageSize()) * 2048);
    EXPECT_EQ(burner->BlocksWritten(), burner->ImageSize());
    EXPECT_EQ(ExtractWithBsdtar(image, tmp.File(QStringLiteral("b"))), tree);

    // A file's last sector is padded with zeros.
    const quint32 extent = JolietExtents(bytes, 0).value(QStringLiteral("Документы/Отчёт 1.txt"));
    // A path missing from the map gives 0, which would send the padding check below to the wrong
    // sectors.
    ASSERT_NE(extent, 0u);
    // The file's 5000 bytes take three sectors, 3 * 2048 = 6144 bytes, so the 1144 bytes from
    // offset 5000 on must be zero.
    EXPECT_EQ(bytes.mid(qint64(extent) * 2048 + 5000, 6144 - 5000), QByteArray(6144 - 5000, '\0'));

    ASSERT_TRUE(burner->BurnISOImageW(image));
    // The build was the first end counted, so the burn is the second; waiting for one would return
    // before the burn is done.
    ASSERT_TRUE(WaitForWriteDone(2));
    EXPECT_FALSE(writeFailed);
    const QByteArray disc = testing_support::ReadAll(DumpMedium());
    // The dump may be longer than the image, so the length is checked as a minimum and the
    // comparison covers the image's bytes.
    ASSERT_GE(disc.size(), bytes.size());
    EXPECT_TRUE(disc.left(bytes.size()) == bytes);
    EXPECT_EQ(Only(Log(), MmcOp::Write10).front().Lba(), 0u);
}

TEST_F(ImageFiles, BuiltImageHoldsTheBytesABurnOfTheTreeWrites)
{
    // An image file takes large files' data straight from the files, a disc
    // gets every byte through the packets: the two must not differ. A file
    // larger than one run and starting inside a packet joins the fixture.
    ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"),
                                    tmp.Write(QStringLiteral("large.bin"), PatternBytes((9 << 20) + 1234, 11))));
    // The tree was laid out in SetUp without the large file; a new Prepare gives it its place and
    // brings ImageSize up to date for the check below.
    ASSERT_GT(burner->Prepare(), 0u);
    ASSERT_FALSE(Build(image));
    const QByteArray bytes = testing_support::ReadAll(image);
    ASSERT_EQ(bytes.size(), qint64(burner->ImageSize()) * 2048);

    // The test leaves the tree alone between the build and this burn, so both outputs come from
    // the same entries and can be compared byte for byte.
    EXPECT_FALSE(BurnAndWait());
    const QByteArray disc = testing_support::ReadAll(DumpMedium());
    ASSERT_GE(disc.size(), bytes.size());
    EXPECT_TRUE(disc.left(bytes.size()) == bytes);
}

TEST_F(ImageFiles, ImageWhoseSizeIsNoWholeSectorIsBurnedWhole)
{
    // The last sector, which the file fills only in part, is written padded.
    const QByteArray odd = PatternBytes(70000, 9);
    const QString path = tmp.Write(QStringLiteral("odd.img"), odd);
    ASSERT_TRUE(burner->BurnISOImageW(path));
    ASSERT_TRUE(WaitForWriteDone());
    EXPECT_FALSE(writeFailed);
    // 70000 bytes fill 34 sectors (69632 bytes) and 368 bytes of another, so 35 are needed.
    // ImageSize now speaks of the burned file, not of the tree prepared in SetUp.
    EXPECT_EQ(burner->ImageSize(), 35u);
    const QByteArray disc = testing_support::ReadAll(DumpMedium());
    EXPECT_TRUE(disc.left(odd.size()) == odd);
    // 35 * 2048 = 71680, which leaves 1680 bytes of padding behind the file's 70000.
    EXPECT_EQ(disc.mid(odd.size(), 35 * 2048 - odd.size()), QByteArray(35 * 2048 - odd.size(), '\0'));
}

TEST_F(ImageFiles, ImageBuildAfterADiscAppendStartsFromSectorZero)
{
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    // An append on a DVD+RW leaves the component with a volume starting behind the old one.
    vdrive::Medium m = vdrive::Medium::Blank(MediumKind::DvdPlusRw);
    m.formatted = m.capacity;
    ASSERT_TRUE(FDrive->SaveMedium(m));
    // This burn of the SetUp tree makes the old volume that the next burn appends to.
    EXPECT_FALSE(BurnAndWait());
    burner->ClearAll();
    ASSERT_EQ(burner->ImportSessionW(0, QStringLiteral("\\")), 1);
    const Tree added = WriteFixture(tmp, QStringLiteral("two"), 2);
    ASSERT_TRUE(
        burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("two")), QStringLiteral("*.*"), true, false));
    EXPECT_FALSE(BurnAndWait());
    // Makes sure the append really moved the start away from sector 0; otherwise the build below
    // would prove nothing.
    ASSERT_NE(burner->CDFiles.FirstWritableSector, 0u);

    burner->ClearAll();
    ASSERT_TRUE(
        burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("two")), QStringLiteral("*.*"), true, false));
    ASSERT_GT(burner->Prepare(), 0u);
    ASSERT_FALSE(Build(image));
    const QByteArray bytes = testing_support::ReadAll(image);
    // Sector 16 holds the primary volume descriptor, whose bytes 80 to 83 give the volume size in
    // little-endian order. It must equal the new image's own sector count, with nothing added for
    // the volume on the disc.
    EXPECT_EQ(imagetest::Le32(imagetest::Sector(bytes, 16), 80), burner->ImageSize()) << "volume space of its own";
    EXPECT_EQ(ExtractWithBsdtar(image, tmp.File(QStringLiteral("b"))), added);
}

TEST_F(ImageFiles, FullDiskFailsTheBuildWithErrorNumber3)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    // On Linux this device accepts being opened but fails writes with "no space left", so the
    // error arises while writing and not at the start.
    EXPECT_TRUE(Build(QStringLiteral("/dev/full")));
    EXPECT_EQ(burner->ComponentStatus(), csWriteError);
    // The expected text has a real backslash before each apostrophe: the literal's double
    // backslash stands for one character of the message.
    EXPECT_EQ(burner->ErrorStringW(), QStringLiteral("Error creating file \\'/dev/full\\'"));
}

TEST_F(ImageFiles, BuildReplacesAnEarlierFileWholeAndLeavesNothingBesideIt)
{
    const QString earlier = tmp.Write(QStringLiteral("out.iso"), PatternBytes(12345, 7));
    ASSERT_TRUE(QFile::setPermissions(earlier, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Listed once the earlier file exists, so an equal list afterwards means that nothing was
    // added and nothing lost. Hidden entries count too, which catches temporary files with a
    // leading dot.
    const QStringList before =
        QDir(tmp.File(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_FALSE(Build(image));
    EXPECT_EQ(QFileInfo(image).size(), qint64(burner->ImageSize()) * 2048);
    // The User flags are in the expected value because Qt on Unix also reports the rights of the
    // current user, here the owner, besides the three that were set.
    EXPECT_EQ(QFile::permissions(image),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadUser | QFile::WriteUser)
        << "the earlier file's permissions";
    EXPECT_EQ(QDir(tmp.File(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

// A build that fails or is aborted leaves no image that looks finished, and
// an earlier file of that name as it was.
enum class BuildFault { FullDisk, SourceGone, AbortWhileWriting, AbortBeforeWriting };

struct FailedBuildCase {
    // Serves as the test's name suffix as well as its printed form, so it must be unique and made
    // of letters, digits or underscores, as GoogleTest demands.
    const char* Name;
    BuildFault Fault;
    bool EarlierFile;
};

// GoogleTest finds this by argument lookup and prints the name instead of the struct's raw bytes.
void PrintTo(const FailedBuildCase& c, std::ostream* os)
{
    *os << c.Name;
}

class FailedBuild : public ImageFiles, public ::testing::WithParamInterface<FailedBuildCase> {
protected:
    // QDir sorts by name by default, so two lists can be compared directly. Subfolders are not
    // entered: files written under src do not change the result.
    QStringList Entries() const
    {
        return QDir(tmp.File(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // A tree of one memory file whose source holds the cache thread at HoldAt.
    void StreamFrom(HeldSource& Source, qint64 Size)
    {
        burner->ClearAll();
        burner->SetCacheSize(2);
        // The source stays the caller's local object and is used while the run goes on, so the
        // caller waits for the end of the run before its block closes.
        ASSERT_TRUE(AddMemoryFile(*burner, Size, Source));
        ASSERT_GT(burner->Prepare(), 0u);
    }
};

TEST_P(FailedBuild, LeavesNoPartialImageAndTheEarlierFileAsItWas)
{
    const FailedBuildCase& c = GetParam();
    const QByteArray earlier = PatternBytes(12345, 7);
    if (c.EarlierFile)
        tmp.Write(QStringLiteral("out.iso"), earlier);
    const QStringList before = Entries();

    switch (c.Fault) {
    case BuildFault::FullDisk: {
        constexpr rlim_t room = 256 * 1024;
        // An image that fits into the 256 KiB would be built without an error, so the fixture has
        // to be larger than the limit.
        ASSERT_GT(qint64(burner->ImageSize()) * 2048, qint64(room));
        FileSizeLimit full(room);
        EXPECT_TRUE(Build(image));
        EXPECT_EQ(burner->ComponentStatus(), csWriteError);
        // The message names the image asked for, even though the data may have been going to a
        // file of another name.
        EXPECT_EQ(burner->ErrorStringW(), QStringLiteral("Error creating file \\'") + image + QStringLiteral("\\'"));
        break;
    }
    case BuildFault::SourceGone: {
        // A large file first, so that the writer is under way when the missing one is met.
        const QString gone = tmp.File(QStringLiteral("src/Music/Track 1.mp3"));
        burner->ClearAll();
        burner->SetCacheSize(2);
        ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"),
                                        tmp.Write(QStringLiteral("src/first.bin"), PatternBytes(4 << 20, 3))));
        ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"), gone));
        ASSERT_GT(burner->Prepare(), 0u);
        // Removed after Prepare, so the layout still counts on the file and its absence shows up
        // during the run.
        ASSERT_TRUE(QFile::remove(gone));
        EXPECT_TRUE(Build(image));
        EXPECT_EQ(burner->ErrorNumber(), eeOpeningFile);
        // Proves that sectors had been written when the failure came, so there was a partial image
        // to clear away.
        EXPECT_GT(burner->BlocksWritten(), 0u);
        break;
    }
    case BuildFault::AbortWhileWriting: {
        HeldSource source(6 << 20);
        StreamFrom(source, 10 << 20);
        ASSERT_TRUE(burner->BuildISOImageW(image));
        // Both conditions are needed: the held source keeps the build from finishing, and the
        // block count shows that writing has begun.
        ASSERT_TRUE(testing_support::WaitFor([&] { return source.Held() && burner->BlocksWritten() > 0; }));
        // One more entry even when out.iso already exists, so the new image grows under another
        // name and the earlier file keeps its own.
        EXPECT_EQ(Entries().size(), before.size() + 1) << "the image being built is on the disk";
        // The abort comes before the release; the other way round, the source could deliver its
        // remaining data and the build could finish first.
        burner->AbortOperation();
        source.Release();
        ASSERT_TRUE(WaitForWriteDone());
        EXPECT_TRUE(writeFailed);
        EXPECT_EQ(burner->ComponentStatus(), csAborted);
        EXPECT_EQ(burner->ErrorStringW(), QStringLiteral("Aborted by user"));
        break;
    }
    case BuildFault::AbortBeforeWriting: {
        // An image file's writer starts at once and waits for data, which
        // the held source gives none of before the abort.
        HeldSource source(0);
        StreamFrom(source, 1 << 20);
        ASSERT_TRUE(burner->BuildISOImageW(image));
        ASSERT_TRUE(testing_support::WaitFor([&] { return source.Held(); }));
        burner->AbortOperation();
        source.Release();
        ASSERT_TRUE(WaitForWriteDone());
        EXPECT_TRUE(writeFailed);
        EXPECT_EQ(burner->ComponentStatus(), csAborted);
        break;
    }
    }

    EXPECT_EQ(Entries(), before) << "nothing of the build is left beside the image's name";
    // The list above compares names alone, so an earlier file's bytes are checked separately.
    if (c.EarlierFile)
        EXPECT_TRUE(testing_support::ReadAll(image) == earlier);
    else
        EXPECT_FALSE(QFileInfo::exists(image));
}

INSTANTIATE_TEST_SUITE_P(
    Builds, FailedBuild,
    ::testing::Values(FailedBuildCase{"FullDisk", BuildFault::FullDisk, false},
                      FailedBuildCase{"FullDiskOverAnEarlierFile", BuildFault::FullDisk, true},
                      FailedBuildCase{"SourceGone", BuildFault::SourceGone, false},
                      FailedBuildCase{"SourceGoneOverAnEarlierFile", BuildFault::SourceGone, true},
                      FailedBuildCase{"AbortWhileWriting", BuildFault::AbortWhileWriting, false},
                      FailedBuildCase{"AbortWhileWritingOverAnEarlierFile", BuildFault::AbortWhileWriting, true},
                      FailedBuildCase{"AbortBeforeWriting", BuildFault::AbortBeforeWriting, false},
                      FailedBuildCase{"AbortBeforeWritingOverAnEarlierFile", BuildFault::AbortBeforeWriting, true}),
    [](const ::testing::TestParamInfo<FailedBuildCase>& info) { return std::string(info.param.Name); });

TEST_F(ImageFiles, FilesThatCannotBeOpenedOrMadeAreRefusedAtOnce)
{
    EXPECT_FALSE(burner->BuildISOImageW(tmp.File(QStringLiteral("no such folder/out.iso"))));
    EXPECT_EQ(burner->ErrorNumber(), eeCreatingFile);
    EXPECT_FALSE(burner->BurnISOImageW(tmp.File(QStringLiteral("missing.iso"))));
    EXPECT_EQ(burner->ErrorNumber(), eeOpeningFile);
    // Handles pending events first, so that an end wrongly reported for a refused start would be
    // counted before the check.
    Clock::ProcessMessages();
    EXPECT_EQ(writeDone, 0);
}

// A source file that goes away or shrinks after it was added fails the run
// with its name; no byte of it, and nothing stale, reaches the image.
struct SourceFault {
    const char* Name;
    void (*Apply)(const QString& Path);
};

void PrintTo(const SourceFault& f, std::ostream* os)
{
    *os << f.Name;
}

// SetUp has inserted and laid out the tree before Apply changes the file on disk, so the builder
// works from a size and place that no longer hold.
class BrokenSource : public ImageFiles, public ::testing::WithParamInterface<SourceFault> {};

TEST_P(BrokenSource, FailsTheBuildWithErrorNumber2AndTheFilesName)
{
    const QString source = tmp.File(QStringLiteral("src/Music/Track 1.mp3"));
    GetParam().Apply(source);
    EXPECT_TRUE(Build(image));
    // A source failure leaves the status idle, unlike a failure of the output, which gives
    // csWriteError; the failed flag and the error text carry the news.
    EXPECT_EQ(burner->ComponentStatus(), csIdle);
    EXPECT_EQ(burner->ErrorStringW(), QStringLiteral("Error opening file \\'") + source + QStringLiteral("\\'"));
}

TEST_P(BrokenSource, StopsADiscBurnBeforeTheFilesData)
{
    const QString source = tmp.File(QStringLiteral("src/Music/Track 1.mp3"));
    // A large file first, so that the writer is under way when the broken one is read.
    burner->ClearAll();
    burner->SetCacheSize(2);
    ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"),
                                    tmp.Write(QStringLiteral("src/first.bin"), PatternBytes(4 << 20, 3))));
    const pFileEntry broken = burner->InsertFileW(QStringLiteral("\\"), source);
    ASSERT_TRUE(broken);
    ASSERT_GT(burner->Prepare(), 0u);
    // Address counts from the first data sector, so the sum is the file's sector on the disc: with
    // 300 and 2048 it would be 2348. It is read after Prepare, which lays out the tree.
    const quint32 brokenStart = burner->CDFiles.FirstDataSector + broken->Address;
    GetParam().Apply(source);

    ASSERT_TRUE(burner->Burn());
    ASSERT_TRUE(WaitForWriteDone());
    EXPECT_TRUE(writeFailed);
    EXPECT_EQ(burner->ErrorNumber(), eeOpeningFile);
    const std::vector<RecordedCommand> writes = Only(Log(), MmcOp::Write10);
    // With no writes at all the loop below would pass without checking anything.
    ASSERT_FALSE(writes.empty());
    // Lba plus Blocks is the first sector behind a write, so a write may end right at the broken
    // file's start but not reach into it.
    for (const RecordedCommand& w : writes)
        EXPECT_LE(w.Lba() + w.Blocks(), brokenStart);
}

// Deleted leaves nothing to open, while Shrunk leaves a file that still opens but has fewer bytes
// than the layout expects. Both must end with the same error.
INSTANTIATE_TEST_SUITE_P(
    Sources, BrokenSource,
    ::testing::Values(SourceFault{"Deleted", [](const QString& p) { ASSERT_TRUE(QFile::remove(p)); }},
                      SourceFault{"Shrunk", [](const QString& p) { ASSERT_TRUE(QFile::resize(p, 100000)); }}),
    [](const ::testing::TestParamInfo<SourceFault>& info) { return std::string(info.param.Name); });

} // namespace
