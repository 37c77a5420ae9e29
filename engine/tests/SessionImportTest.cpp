// Reading an old session into the tree: from the disc and from an image
// file, whole, and refused when what the session says cannot be true.

#include "engine/ImageSource.h"
#include "engine/IsoLayout.h"
#include "engine/dbeDiscBurner.h"
#include "engine/tests/BurnTestSupport.h"
#include "engine/tests/ImageTestSupport.h"
#include "platform/MmcOpcodes.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace burntest;
using testing_support::PatternBytes;
using testing_support::TempFolder;
using vdrive::MediumKind;

namespace {

// Path -> size of every file the tree holds (folders "<dir>").
QMap<QString, qint64> Listing(const TCDFiles& Files)
{
    QMap<QString, qint64> out;
    // A std::function, because the lambda calls itself by name, which one declared with auto could
    // not do.
    std::function<void(pDirEntry, const QString&)> walk = [&](pDirEntry d, const QString& prefix) {
        for (pFileEntry e = d->Files; e; e = e->NextFile) {
            // A DirRecord marks a folder. Folders get -1, so that one can never pass for an empty
            // file of size 0, and their contents follow under "name/".
            if (e->DirRecord) {
                out.insert(prefix + e->LongName, -1);
                walk(e->DirRecord, prefix + e->LongName + QLatin1Char('/'));
            } else {
                out.insert(prefix + e->LongName, e->FileSize);
            }
        }
    };
    walk(Files.RootDir, QString());
    return out;
}

// The source tree in the form that Listing gives, with -1 for folders again, so that the two maps
// can be compared directly. A file whose content is the text "<dir>" would count as a folder.
QMap<QString, qint64> Sizes(const Tree& tree)
{
    QMap<QString, qint64> out;
    for (auto it = tree.begin(); it != tree.end(); ++it)
        out.insert(it.key(), it.value() == "<dir>" ? -1 : it.value().size());
    return out;
}

TEST_F(BurnFixture, AFreshComponentImportsWithoutBeingClearedFirst)
{
    Insert(MediumKind::CdR);
    const Tree one = WriteFixture(tmp, QStringLiteral("one"), 1);
    burner->ClearAll();
    ASSERT_TRUE(
        burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("one")), QStringLiteral("*.*"), true, false));
    // BurnAndWait tells whether the write failed, so false is the good outcome.
    ASSERT_FALSE(BurnAndWait());
    NewBurner();
    // The result is the number of the session that was read, and 0 stands for a failure. The new
    // component gets no ClearAll before this call, unlike in the other tests.
    ASSERT_EQ(burner->ImportSessionW(0, QStringLiteral("\\")), 1);
    EXPECT_EQ(Listing(burner->CDFiles), Sizes(one));
}

TEST_F(BurnFixture, SessionZeroOfADiscWithTwoSessionsIsTheLast)
{
    Insert(MediumKind::CdR);
    const Tree one = WriteFixture(tmp, QStringLiteral("one"), 1);
    burner->ClearAll();
    ASSERT_TRUE(
        burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("one")), QStringLiteral("*.*"), true, false));
    ASSERT_FALSE(BurnAndWait());
    burner->ClearAll();
    // The first session has to be in the tree before the second is burned; otherwise the new
    // session would list the second tree alone.
    ASSERT_EQ(burner->ImportSessionW(0, QStringLiteral("\\")), 1);
    const Tree two = WriteFixture(tmp, QStringLiteral("two"), 2);
    ASSERT_TRUE(
        burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("two")), QStringLiteral("*.*"), true, false));
    burner->SetVolumeIDW(QStringLiteral("Второй сеанс"));
    ASSERT_FALSE(BurnAndWait());
    EXPECT_EQ(burner->SessionsOnDisc(), 2);
    EXPECT_EQ(burner->ReadVolumeLabelOfDisc(0), QStringLiteral("Второй сеанс"));
    // The label was set after the first burn, so session 1 has none. Asking for session 0 above
    // gave the label of the last session.
    EXPECT_EQ(burner->ReadVolumeLabelOfDisc(1), QString());

    burner->ClearAll();
    // Session 0 is resolved to the last one, and the result names it: 2.
    EXPECT_EQ(burner->ImportSessionW(0, QStringLiteral("\\")), 2);
    // Where both trees have the same path, the entry of the second replaces that of the first.
    Tree both = one;
    for (auto it = two.begin(); it != two.end(); ++it)
        both.insert(it.key(), it.value());
    EXPECT_EQ(Listing(burner->CDFiles), Sizes(both));
    // A file with data must be marked as imported, because its content is on the disc and not in a
    // source file. Folders and empty files have no data to point at.
    for (pFileEntry e : burner->CDFiles.Files)
        EXPECT_TRUE(e->DirRecord || e->FileSize == 0 || e->Imported) << e->LongName.toStdString();

    // An older session, into a folder of the tree.
    burner->ClearAll();
    // The target folder is made before the import, and it appears in the expected listing as an
    // entry of its own.
    ASSERT_TRUE(burner->CreateDirW(QStringLiteral("\\"), QStringLiteral("old")));
    EXPECT_EQ(burner->ImportSessionW(1, QStringLiteral("\\old")), 1);
    QMap<QString, qint64> expected{{QStringLiteral("old"), -1}};
    for (auto it = one.begin(); it != one.end(); ++it)
        expected.insert(QStringLiteral("old/") + it.key(), it.value() == "<dir>" ? -1 : it.value().size());
    EXPECT_EQ(Listing(burner->CDFiles), expected);
}

TEST_F(BurnFixture, ImportFromABlankDiscFailsAndTheAppendIsRefused)
{
    Insert(MediumKind::DvdPlusR);
    burner->ClearAll();
    EXPECT_EQ(burner->ImportSessionW(0, QStringLiteral("\\")), 0);
    ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("a.txt"), "a")));
    // Preparing still succeeds after the failed import; the refusal comes with the burn.
    ASSERT_GT(burner->Prepare(), 0u);
    EXPECT_FALSE(burner->Burn());
    // A burn that is refused at once still reports its end, so the result is read after that
    // report.
    ASSERT_TRUE(WaitForWriteDone());
    EXPECT_TRUE(writeFailed);
    EXPECT_NE(burner->ErrorNumber(), eeNone);
    EXPECT_TRUE(Only(Log(), MmcOp::Write10).empty());
    // A new compilation may burn again.
    burner->ClearAll();
    ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("a.txt"), "a")));
    EXPECT_FALSE(BurnAndWait());
}

// Builds images in one temporary folder. Build leaves its file there as in.iso, which tests may
// mount directly, and Save puts changed bytes in patched.iso beside it.
class ImageImport : public ::testing::Test {
protected:
    // Builds an image of the tree and returns its bytes.
    QByteArray Build(TCDFiles& files) { return imagetest::BuildImage(files, tmp.File(QStringLiteral("in.iso"))); }

    QString Save(const QByteArray& image) { return tmp.Write(QStringLiteral("patched.iso"), image); }

    TempFolder tmp;
};

TEST_F(ImageImport, FolderWithADirectoryOfMoreThan40SectorsIsReadWhole)
{
    TCDFiles files;
    imagetest::ResetTree(files);
    ASSERT_TRUE(files.CreateDirW(QStringLiteral("\\"), QStringLiteral("Many")));
    // A name has 39 characters, 78 bytes in Joliet's two-byte form. With the 33 fixed bytes a
    // record takes at least 111, so at most 18 fit in a sector of 2048 and 900 files need 50
    // sectors or more.
    for (int i = 0; i < 900; ++i) {
        WIN32_FIND_DATAW fd;
        fd.cFileName = QStringLiteral("A rather long file name number %1.txt").arg(i, 4, 10, QLatin1Char('0'));
        // Sizes go 0, 1000, 2000 and round again, so empty files are among them.
        fd.nFileSizeLow = quint32(i % 3) * 1000;
        ASSERT_TRUE(
            files.InsertMemoryFileW(QStringLiteral("\\Many"), fd,
                                    [](QObject*, pFileEntry, qint64, void* b, quint32& s) { std::memset(b, 1, s); }));
    }
    Build(files);
    ASSERT_GT(files.FindDirByPath(QStringLiteral("\\Many"))->DirSizeJ, 40 * 2048);

    TDiscBurner burner;
    burner.ClearAll();
    ASSERT_TRUE(burner.MountISOImage(QFile::encodeName(tmp.File(QStringLiteral("in.iso")))));
    // The 900 files and their folder, which counts as an entry too.
    EXPECT_EQ(burner.FileCount(), 901u);
    EXPECT_EQ(Listing(burner.CDFiles), Listing(files));
}

// Damage to an image's Joliet directories that an import must refuse.
struct Damage {
    // Becomes part of the test's name, where letters, digits and underscores are allowed.
    const char* Name;
    // Changes the record of "sub" in the root's Joliet directory (at Root +
    // Offset) or its own directory (at Sub).
    void (*Apply)(QByteArray& Image, qint64 RecordAt, quint32 Root, quint32 Sub);
};

// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const Damage& d, std::ostream* os)
{
    *os << d.Name;
}

// Writes a number as ISO 9660 stores it, in both byte orders: little-endian in the first four
// bytes, big-endian in the next four. For 0x12345678 that is 78 56 34 12 12 34 56 78.
void Put32(QByteArray& image, qint64 at, quint32 v)
{
    for (int i = 0; i < 4; ++i) {
        image[at + i] = char(v >> (8 * i));
        image[at + 7 - i] = char(v >> (8 * i));
    }
}

class DamagedImage : public ImageImport, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedImage, IsRefusedAndLaterImageBuildsToo)
{
    TCDFiles files;
    imagetest::ResetTree(files);
    ASSERT_TRUE(files.CreateDirW(QStringLiteral("\\"), QStringLiteral("sub")));
    ASSERT_TRUE(files.InsertFileW(QStringLiteral("\\sub"), tmp.Write(QStringLiteral("f.bin"), PatternBytes(3000))));
    QByteArray image = Build(files);
    // Directory addresses count from the start of the Joliet descriptors, so that extent is added
    // to get sectors of the image.
    const quint32 root = files.file_and_dir_descriptor_extent_j + files.RootDir->AddressJ;
    const quint32 sub = files.file_and_dir_descriptor_extent_j + files.FindDirByPath(QStringLiteral("\\sub"))->AddressJ;
    const QList<imagetest::DirRecord> records = imagetest::ReadDirectory(image, root, 2048);
    // The records are ".", ".." and "sub", which makes records[2] the one to damage. Its offset is
    // within the directory, hence the root's sector times 2048 in front of it.
    ASSERT_EQ(records.size(), 3);
    GetParam().Apply(image, qint64(root) * 2048 + records[2].offset, root, sub);

    TDiscBurner burner;
    burner.ClearAll();
    EXPECT_FALSE(burner.MountISOImage(QFile::encodeName(Save(image))));
    EXPECT_EQ(burner.ComponentStatus(), csIdle);
    EXPECT_EQ(burner.ErrorNumber(), eeOpeningFile);
    // No ClearAll follows the failed mount. Inserting and preparing still work, but the build must
    // be refused, as the burn is after a failed import from a disc.
    ASSERT_TRUE(burner.InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("new.txt"), "n")));
    ASSERT_GT(burner.Prepare(), 0u);
    EXPECT_FALSE(burner.BuildISOImageW(tmp.File(QStringLiteral("out.iso"))));
}

// Offsets in a directory record: 0 is its length, 2 the extent, 10 the data length, 32 the name's
// length, and the name starts at 33. "sub" takes 6 bytes in Joliet and ends at 39, so a length of
// 36 cuts into it, and 20 does not even cover the fixed part. 0xFFFFF800 is the largest multiple
// of 2048 that 32 bits hold.
INSTANTIATE_TEST_SUITE_P(
    Joliet, DamagedImage,
    ::testing::Values(
        Damage{"FolderThatContainsItself",
               [](QByteArray& image, qint64 at, quint32 root, quint32) { Put32(image, at + 2, root); }},
        Damage{"RecordShorterThanItsName", [](QByteArray& image, qint64 at, quint32, quint32) { image[at] = 36; }},
        Damage{"RecordLengthBelowTheFixedPart", [](QByteArray& image, qint64 at, quint32, quint32) { image[at] = 20; }},
        Damage{"NameOfLengthZero", [](QByteArray& image, qint64 at, quint32, quint32) { image[at + 32] = 0; }},
        Damage{"FolderBeyondTheImage",
               [](QByteArray& image, qint64 at, quint32, quint32) { Put32(image, at + 2, 0x00FFFFFF); }},
        Damage{"FolderOfFourGiB",
               [](QByteArray& image, qint64 at, quint32, quint32) { Put32(image, at + 10, 0xFFFFF800); }},
        Damage{"FileBeyondTheImage",
               [](QByteArray& image, qint64, quint32, quint32 sub) {
                   const qint64 file = qint64(sub) * 2048 + 68; // after "." and ".."
                   // The image's size in sectors is the number of the first sector behind its end,
                   // so this is the lowest start that lies outside.
                   Put32(image, file + 2, quint32(image.size() / 2048));
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.Name); });

TEST_F(ImageImport, FileOf4GiBAndMoreComesBackAsOneEntry)
{
    // A sparse source: 4 GiB and a little of zeros.
    const qint64 size = (qint64(1) << 32) + 12345;
    const QString big = tmp.File(QStringLiteral("huge.bin"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Growing the file by its size alone writes no data, so it need not take 4 GiB on the
        // disk.
        ASSERT_TRUE(f.resize(size));
    }
    TCDFiles files;
    imagetest::ResetTree(files);
    ASSERT_TRUE(files.InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("small.txt"), "s")));
    // The file has 4294979641 bytes, more than the 32-bit length of one directory record can say,
    // so the image has to describe it in several records.
    const pFileEntry entry = files.InsertFileW(QStringLiteral("\\"), big);
    ASSERT_TRUE(entry);
    ASSERT_GT(LayoutImage(files), 0u);
    ASSERT_TRUE(WriteImageFile(files, tmp.File(QStringLiteral("in.iso"))));

    TDiscBurner burner;
    burner.ClearAll();
    ASSERT_TRUE(burner.MountISOImage(QFile::encodeName(tmp.File(QStringLiteral("in.iso")))));
    // Two entries, so the pieces of the large file were joined again.
    ASSERT_EQ(burner.FileCount(), 2u);
    const pFileEntry back = burner.CDFiles.Files[burner.FindFile("\\", "huge.bin")];
    EXPECT_EQ(back->FileSize, size);
    EXPECT_TRUE(back->Imported);
    // In the tree that was built, addresses count from the first data sector; an imported entry
    // holds the sector of the image.
    EXPECT_EQ(back->Address, files.FirstDataSector + entry->Address);
}

} // namespace
