// Images built by the burner component from ordinary Linux folders: names
// that differ only in case, characters Joliet cannot carry, long names, and
// scripts other than Latin and Cyrillic. Every reader must find every file
// of the source with its own bytes: under the mapped name in the ISO 9660 /
// Joliet view, under its exact name in the UDF view.

#include "engine/dbeDiscBurner.h"
#include "engine/tests/BurnTestSupport.h"
#include "engine/tests/ImageTestSupport.h"
#include "platform/MmcOpcodes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

using namespace burntest;
using testing_support::PatternBytes;
using vdrive::MediumKind;

namespace {

const QString k60 = QString(60, QLatin1Char('n'));
const QString k66 = QString(66, QLatin1Char('a'));

struct NameCase {
    QString source; // path in the source tree
    QString joliet; // path a Joliet reader shows
};

// Source path -> Joliet path. The source folders list their names sorted
// (case ignored first, then by code), so the first of a clashing group keeps
// its name and the later ones get "~N".
const std::vector<NameCase>& NameCases()
{
    static const std::vector<NameCase> cases = {
        // Case-only variants of files and folders, at several depths.
        {QStringLiteral("CASE.txt"), QStringLiteral("CASE.txt")},
        {QStringLiteral("Case.txt"), QStringLiteral("Case~1.txt")},
        {QStringLiteral("case.TXT"), QStringLiteral("case~2.TXT")},
        {QStringLiteral("DIR/a.txt"), QStringLiteral("DIR/a.txt")},
        {QStringLiteral("Dir/a.txt"), QStringLiteral("Dir~1/a.txt")},
        {QStringLiteral("Dir/Sub/x.bin"), QStringLiteral("Dir~1/Sub/x.bin")},
        {QStringLiteral("Dir/sub/x.bin"), QStringLiteral("Dir~1/sub~1/x~1.bin")},
        {QStringLiteral("Dir/sub/X.bin"), QStringLiteral("Dir~1/sub~1/X.bin")},
        // Characters Joliet forbids become "_"; a mapped name that meets a
        // name of the source gives way with "~N".
        {QStringLiteral("chars/star*name.txt"), QStringLiteral("chars/star_name~1.txt")},
        {QStringLiteral("chars/star_name.txt"), QStringLiteral("chars/star_name.txt")},
        {QStringLiteral("chars/colon:name.txt"), QStringLiteral("chars/colon_name.txt")},
        {QStringLiteral("chars/semi;1"), QStringLiteral("chars/semi_1")},
        {QStringLiteral("chars/a;b.txt"), QStringLiteral("chars/a_b.txt")},
        {QStringLiteral("chars/what?.txt"), QStringLiteral("chars/what_.txt")},
        {QStringLiteral("chars/back\\slash.txt"), QStringLiteral("chars/back_slash.txt")},
        {QStringLiteral("chars/tab\tand\x01.txt"), QStringLiteral("chars/tab_and_.txt")},
        // Long names: 64 characters stay, longer ones are cut keeping the
        // extension, and two that cut alike are told apart.
        {QStringLiteral("long/") + k60 + QStringLiteral(".txt"),
         QStringLiteral("long/") + k60 + QStringLiteral(".txt")},
        {QStringLiteral("long/") + k66 + QStringLiteral(".txt"),
         QStringLiteral("long/") + k66.left(60) + QStringLiteral(".txt")},
        {QStringLiteral("long/") + k66 + QStringLiteral("b.txt"),
         QStringLiteral("long/") + k66.left(58) + QStringLiteral("~1.txt")},
        // Other scripts.
        {QStringLiteral("Ελληνικά/αρχείο.txt"), QStringLiteral("Ελληνικά/αρχείο.txt")},
        {QStringLiteral("日本語/ファイル名.txt"), QStringLiteral("日本語/ファイル名.txt")},
    };
    return cases;
}

// The tree with every folder on the way; Rename gives each file's path.
Tree WithFolders(const std::vector<NameCase>& Cases, bool Joliet)
{
    Tree out;
    quint32 seed = 1;
    for (const NameCase& c : Cases) {
        const QString path = Joliet ? c.joliet : c.source;
        out.insert(path, PatternBytes(100 + seed * 37, seed));
        ++seed;
        for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash > 0;
             slash = path.indexOf(QLatin1Char('/'), slash + 1))
            out.insert(path.left(slash), "<dir>");
    }
    return out;
}

void WriteTree(const testing_support::TempFolder& Tmp, const QString& Root, const Tree& T)
{
    for (auto it = T.begin(); it != T.end(); ++it) {
        if (it.value() == "<dir>")
            ASSERT_TRUE(QDir().mkpath(Tmp.File(Root + QLatin1Char('/') + it.key())));
        else
            Tmp.Write(Root + QLatin1Char('/') + it.key(), it.value());
    }
}

class LinuxTree : public BurnFixture {
protected:
    void SetUp() override
    {
        BurnFixture::SetUp();
        Insert(MediumKind::BdR);
        source = WithFolders(NameCases(), false);
        WriteTree(tmp, QStringLiteral("src"), source);
        image = tmp.File(QStringLiteral("out.iso"));
    }

    // Lays the source out with the given switches and builds the image file.
    void Build(bool Udf, bool Iso1999)
    {
        burner->ClearAll();
        burner->SetJolietFileSystem(true);
        burner->SetUDFBridge(Udf);
        burner->SetISO9660v1999FS(Iso1999);
        ASSERT_TRUE(burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("src")), QStringLiteral("*.*"),
                                       true, false));
        EXPECT_TRUE(burner->SkippedNames().empty());
        ASSERT_GT(burner->Prepare(), 0u) << burner->CDFiles.LayoutError.toStdString();
        const int before = writeDone;
        ASSERT_TRUE(burner->BuildISOImageW(image));
        ASSERT_TRUE(WaitForWriteDone(before + 1));
        ASSERT_FALSE(writeFailed);
    }

    QString Out(const QString& Name) const { return tmp.File(QStringLiteral("x/") + Name); }

    Tree source;
    QString image;
};

TEST_F(LinuxTree, EveryFileReachesTheJolietReadersUnderItsMappedName)
{
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    const Tree joliet = WithFolders(NameCases(), true);
    for (const bool iso1999 : {false, true}) {
        SCOPED_TRACE(iso1999 ? "with ISO 9660:1999" : "Joliet only");
        Build(true, iso1999);
        const QString tag = iso1999 ? QStringLiteral("1999") : QStringLiteral("plain");
        imagetest::ExpectSameTree(ExtractWithXorriso(image, 0, Out(QStringLiteral("xorriso-") + tag)), joliet);
        imagetest::ExpectSameTree(ExtractWithBsdtar(image, Out(QStringLiteral("bsdtar-") + tag)), joliet);
        if (imagetest::HaveTool(QStringLiteral("osirrox")))
            imagetest::ExpectSameTree(ExtractWithOsirrox(image, Out(QStringLiteral("osirrox-") + tag)), joliet);
    }
}

TEST_F(LinuxTree, EveryFileReachesTheUdfReadersUnderItsExactName)
{
    if (!HaveUdfReaders())
        GTEST_SKIP() << "7-Zip and udfinfo (packages 7zip, udftools) are needed";
    Build(true, false);
    const std::optional<Tree> udf = ExtractWithSevenZip(image, Out(QStringLiteral("7z")));
    ASSERT_TRUE(udf.has_value());
    imagetest::ExpectSameTree(*udf, source);
    int files = 0;
    for (const QByteArray& v : source)
        files += v == "<dir>" ? 0 : 1;
    QString warnings;
    EXPECT_EQ(UdfInfoFileCount(image, &warnings), files);
    EXPECT_EQ(warnings, QString());
}

} // namespace

namespace {

QByteArray Utf16Be(const QString& Text)
{
    QByteArray out;
    for (const QChar c : Text) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

// Seconds since 1970 of a file's last change, or -1.
qint64 ModifiedAt(const QString& Path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? qint64(st.st_mtim.tv_sec) : -1;
}

// The UDF view shows every file's own time, not the build's; so an unchanged
// tree gives the same image every time.
TEST_F(LinuxTree, UdfEntriesCarryTheFilesOwnTimes)
{
    if (!HaveUdfReaders())
        GTEST_SKIP() << "7-Zip and udfinfo (packages 7zip, udftools) are needed";
    // Times of years ago, each file its own, both sides of a summer time change.
    QMap<QString, qint64> times;
    qint64 t = 1262304000; // 2010-01-01 00:00:00 UTC
    for (auto it = source.begin(); it != source.end(); ++it) {
        if (it.value() == "<dir>")
            continue;
        t += 40 * 86400 + 3671;
        const timespec both[2] = {{time_t(t), 0}, {time_t(t), 0}};
        ASSERT_EQ(
            ::utimensat(AT_FDCWD, QFile::encodeName(tmp.File(QStringLiteral("src/") + it.key())).constData(), both, 0),
            0);
        times.insert(it.key(), t);
    }

    Build(true, false);
    const QByteArray first = testing_support::ReadAll(image);
    const QString out = Out(QStringLiteral("7z"));
    ASSERT_TRUE(ExtractWithSevenZip(image, out).has_value());
    for (auto it = times.begin(); it != times.end(); ++it)
        EXPECT_EQ(ModifiedAt(out + QLatin1Char('/') + it.key()), it.value()) << it.key().toStdString();

    Build(true, false);
    EXPECT_TRUE(testing_support::ReadAll(image) == first) << "a second build of the same tree differs";
}

// A boot image chosen from a folder whose name the ANSI code page cannot
// hold goes onto the disc; one that is gone by the time of Prepare stops it
// with the reason.
TEST_F(LinuxTree, BootImageFromAnyFolder)
{
    const QByteArray boot = PatternBytes(2048, 42);
    for (const QString& folder : {QStringLiteral("Εκκίνηση"), QStringLiteral("起動"), QStringLiteral("Загрузка")}) {
        SCOPED_TRACE(folder.toStdString());
        const QString path = tmp.Write(folder + QStringLiteral("/boot.img"), boot);
        burner->ClearAll();
        burner->SetBootImageW(path);
        EXPECT_EQ(burner->BootImageW(), path);
        ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"), tmp.File(QStringLiteral("src/CASE.txt"))));
        ASSERT_GT(burner->Prepare(), 0u) << burner->CDFiles.LayoutError.toStdString();
        const int before = writeDone;
        ASSERT_TRUE(burner->BuildISOImageW(image));
        ASSERT_TRUE(WaitForWriteDone(before + 1));
        ASSERT_FALSE(writeFailed);

        const QByteArray bytes = testing_support::ReadAll(image);
        const QByteArray record = imagetest::Sector(bytes, 17);
        ASSERT_EQ(record.mid(7, 23), QByteArray("EL TORITO SPECIFICATION"));
        const QByteArray catalog = imagetest::Sector(bytes, imagetest::Le32(record, 71));
        EXPECT_EQ(imagetest::Sector(bytes, imagetest::Le32(catalog, 32 + 8)), boot);
        if (imagetest::HaveTool(QStringLiteral("xorriso"))) {
            const imagetest::ProcessResult r = imagetest::RunTool(
                QStringLiteral("xorriso"),
                {QStringLiteral("-indev"), image, QStringLiteral("-report_el_torito"), QStringLiteral("plain")});
            EXPECT_TRUE(r.out.contains("El Torito boot img :   1  BIOS  y   none")) << r.out.toStdString();
        }

        QFile::remove(path);
        EXPECT_EQ(burner->Prepare(), 0u);
        EXPECT_TRUE(burner->CDFiles.LayoutError.contains(path)) << burner->CDFiles.LayoutError.toStdString();
    }
}

// Names an old session may carry in its Joliet directories: ";" is part of a
// name unless it starts a version suffix at the end.
TEST_F(LinuxTree, ImportKeepsSemicolonsThatAreNoVersionSuffix)
{
    struct Case {
        const char* written; // name the image is built with
        const char* onDisc;  // the same bytes with "_" made ";" in the Joliet directory
        const char* imported;
    } cases[] = {{"a_b.txt", "a;b.txt", "a;b.txt"},
                 {"ver_1", "ver;1", "ver"},
                 {"ver_22.txt_12", "ver;22.txt;12", "ver;22.txt"},
                 {"x_1y", "x;1y", "x;1y"},
                 {"end_", "end;", "end;"}};
    burner->ClearAll();
    for (const Case& c : cases)
        ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"),
                                        tmp.Write(QStringLiteral("semi/") + QLatin1String(c.written), c.written)));
    ASSERT_GT(burner->Prepare(), 0u);
    ASSERT_TRUE(burner->BuildISOImageW(image));
    ASSERT_TRUE(WaitForWriteDone(1));
    QByteArray bytes = testing_support::ReadAll(image);
    for (const Case& c : cases) {
        const QByteArray from = Utf16Be(QLatin1String(c.written)), to = Utf16Be(QLatin1String(c.onDisc));
        ASSERT_EQ(bytes.count(from), 1) << c.written;
        bytes.replace(from, to);
    }
    QFile patched(image);
    ASSERT_TRUE(patched.open(QIODevice::WriteOnly | QIODevice::Truncate));
    patched.write(bytes);
    patched.close();

    burner->ClearAll();
    ASSERT_TRUE(burner->MountISOImage(QFile::encodeName(image)));
    QStringList names;
    for (pFileEntry e = burner->CDFiles.RootDir->Files; e; e = e->NextFile)
        names << e->LongName;
    for (const Case& c : cases)
        EXPECT_TRUE(names.contains(QLatin1String(c.imported))) << c.onDisc << " in " << names.join('|').toStdString();
}

// An append over a Linux tree: the last session lists the old files, the new
// ones and the changed ones, each with its right content.
class LinuxTreeAppend : public BurnFixture, public ::testing::WithParamInterface<MediumKind> {
protected:
    void SetUp() override
    {
        BurnFixture::SetUp();
        if (GetParam() == MediumKind::DvdPlusRw) {
            vdrive::Medium m = vdrive::Medium::Blank(GetParam());
            m.formatted = m.capacity;
            ASSERT_TRUE(FDrive->SaveMedium(m));
            NewBurner();
        } else {
            Insert(GetParam());
        }
    }
};

TEST_P(LinuxTreeAppend, LastSessionHoldsOldNewAndChangedFiles)
{
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    const QString longName = k66 + QStringLiteral(".txt");
    Tree first;
    first[QStringLiteral("long/") + longName] = PatternBytes(3000, 1);
    first[QStringLiteral("semi;colon.txt")] = PatternBytes(4000, 2);
    first[QStringLiteral("Case.txt")] = PatternBytes(5000, 3);
    first[QStringLiteral("keep.bin")] = PatternBytes(6000, 4);
    WriteTree(tmp, QStringLiteral("one"), first);
    burner->ClearAll();
    ASSERT_TRUE(
        burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("one")), QStringLiteral("*.*"), true, false));
    ASSERT_FALSE(BurnAndWait());

    NewBurner();
    burner->ClearAll();
    burner->SetReplaceFile(true);
    ASSERT_EQ(burner->ImportSessionW(0, QStringLiteral("\\")), 1);
    const QByteArray changedLong = PatternBytes(3500, 5), changedSemi = PatternBytes(4500, 6),
                     variant = PatternBytes(100, 7), added = PatternBytes(200, 8);
    ASSERT_TRUE(
        burner->InsertFileW(QStringLiteral("\\long"), tmp.Write(QStringLiteral("two/") + longName, changedLong)));
    ASSERT_TRUE(
        burner->InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("two/semi;colon.txt"), changedSemi)));
    ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("two/CASE.txt"), variant)));
    ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("two/new.txt"), added)));
    ASSERT_FALSE(BurnAndWait());
    const quint32 start = GetParam() == MediumKind::DvdPlusRw ? 0 : burner->CDFiles.FirstWritableSector;

    Tree expected;
    expected[QStringLiteral("long")] = "<dir>";
    expected[QStringLiteral("long/") + k66.left(60) + QStringLiteral(".txt")] = changedLong;
    expected[QStringLiteral("semi_colon.txt")] = changedSemi;
    expected[QStringLiteral("Case.txt")] = first[QStringLiteral("Case.txt")];
    expected[QStringLiteral("CASE~1.txt")] = variant;
    expected[QStringLiteral("keep.bin")] = first[QStringLiteral("keep.bin")];
    expected[QStringLiteral("new.txt")] = added;
    const QString dump = DumpMedium();
    imagetest::ExpectSameTree(ExtractWithXorriso(dump, start, tmp.File(QStringLiteral("x"))), expected);
    if (start == 0)
        imagetest::ExpectSameTree(ExtractWithBsdtar(dump, tmp.File(QStringLiteral("b"))), expected);
}

INSTANTIATE_TEST_SUITE_P(Media, LinuxTreeAppend, ::testing::Values(MediumKind::BdR, MediumKind::DvdPlusRw),
                         [](const ::testing::TestParamInfo<MediumKind>& Info) {
                             return std::string(Info.param == MediumKind::BdR ? "BdR" : "DvdPlusRw");
                         });

} // namespace

namespace {

// A new DVD+RW has never been formatted: the burn formats it before its
// first WRITE, and the disc reads back.
TEST_F(BurnFixture, NeverFormattedDvdPlusRwIsFormattedThenWritten)
{
    Insert(MediumKind::DvdPlusRw);
    ASSERT_EQ(MediumNow()->formatted, 0u);
    const Tree tree = WriteFixture(tmp, QStringLiteral("src"), 1);
    burner->ClearAll();
    ASSERT_TRUE(
        burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("src")), QStringLiteral("*.*"), true, false));
    ASSERT_FALSE(BurnAndWait()) << burner->ErrorStringW().toStdString();

    const std::vector<RecordedCommand> log = Log();
    const auto format =
        std::find_if(log.begin(), log.end(), [](const RecordedCommand& c) { return c.Op == MmcOp::FormatUnit; });
    const auto write =
        std::find_if(log.begin(), log.end(), [](const RecordedCommand& c) { return c.Op == MmcOp::Write10; });
    ASSERT_NE(format, log.end()) << "no FORMAT UNIT";
    ASSERT_NE(write, log.end());
    EXPECT_LT(format - log.begin(), write - log.begin()) << "the format comes before the first write";
    EXPECT_TRUE(std::all_of(log.begin(), log.end(), [](const RecordedCommand& c) {
        return c.Op != MmcOp::Write10 || c.Ok();
    })) << "every write succeeds";
    EXPECT_GT(MediumNow()->formatted, 0u);
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    const QString dump = DumpMedium();
    EXPECT_EQ(ExtractWithXorriso(dump, 0, tmp.File(QStringLiteral("x"))), tree);
    EXPECT_EQ(ExtractWithBsdtar(dump, tmp.File(QStringLiteral("b"))), tree);
}

} // namespace
