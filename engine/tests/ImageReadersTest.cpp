// Images built from fixture trees, read back by the reader programs people
// use: xorriso/osirrox (libisofs), bsdtar (libarchive), udfinfo and 7-Zip
// for the UDF bridge.

#include "engine/CDFiles.h"
#include "engine/ImageSource.h"
#include "engine/IsoLayout.h"
#include "engine/tests/ImageTestSupport.h"
#include "foundation/AnsiCodePage.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

using namespace imagetest;
using testing_support::PatternBytes;
using testing_support::TempFolder;

namespace {

// 83 characters long, so Joliet has to cut it while UDF and ISO 9660:1999 keep it whole.
// ExpectedJolietTree finds the entry by comparing with this constant.
const QString kLongName =
    QStringLiteral("A very long file name that goes well beyond the sixty-four characters of Joliet.txt");

// The fixture tree: relative path -> bytes ("<dir>" for an empty folder).
QMap<QString, QByteArray> FixtureTree()
{
    // The sizes sit around sector limits: 2048 fills one sector exactly, 3 * 2048 + 1 spills one
    // byte into a fourth, 65537 does the same after 32 sectors, and one file is empty.
    QMap<QString, QByteArray> t;
    t[QStringLiteral("Документы/Отчёт за 2024 год.txt")] = PatternBytes(5000, 1);
    t[QStringLiteral("Документы/ReadMe")] = "x";
    t[QStringLiteral("Mixed Case/FileName.TXT")] = PatternBytes(2048, 2);
    t[QStringLiteral("Mixed Case/empty.dat")] = QByteArray();
    t[QStringLiteral("Mixed Case/Deep/Deeper/Deepest/leaf.bin")] = PatternBytes(3 * 2048 + 1, 3);
    // The marker is told from file data by its value alone, so no fixture file may hold exactly
    // these five bytes.
    t[QStringLiteral("Empty Folder")] = "<dir>";
    // This name and the next differ only in the last letter before the extension, so plainly cut
    // short names would collide. Their sizes differ as well, 10 and 11 bytes.
    t[QStringLiteral("Document 2019 version A.txt")] = PatternBytes(10, 4);
    t[QStringLiteral("Document 2019 version B.txt")] = PatternBytes(11, 5);
    t[kLongName] = PatternBytes(777, 6);
    t[QStringLiteral("UPPER.TXT")] = PatternBytes(100, 7);
    t[QStringLiteral("lower.txt")] = PatternBytes(65537, 8);
    return t;
}

// Writes the map to disk under root. Folders that hold files need no entry of their own, because
// the files' paths imply them; an empty folder has to be made explicitly.
void WriteFixture(const TempFolder& tmp, const QString& root, const QMap<QString, QByteArray>& tree)
{
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        if (it.value() == "<dir>")
            QDir().mkpath(tmp.File(root + QLatin1Char('/') + it.key()));
        else
            tmp.Write(root + QLatin1Char('/') + it.key(), it.value());
    }
}

// What a Joliet reader shows for the fixture: every folder on the way, and
// the long name cut to 64 characters with its extension.
QMap<QString, QByteArray> ExpectedJolietTree(const QMap<QString, QByteArray>& tree)
{
    QMap<QString, QByteArray> out;
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        QString path = it.key();
        // The long name lies in the root, so its whole path is the name and can be shortened as it
        // stands.
        if (path == kLongName)
            path = isolayout::ShortenNameKeepExt(path, 64);
        out.insert(path, it.value());
        // Adds each prefix that ends before a slash: "Mixed Case/Deep/Deeper/Deepest/leaf.bin"
        // yields "Mixed Case", "Mixed Case/Deep" and so on down to "Deepest". The loop stops when
        // indexOf returns -1.
        for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash > 0;
             slash = path.indexOf(QLatin1Char('/'), slash + 1))
            out.insert(path.left(slash), "<dir>");
    }
    return out;
}

// Readers restore the disc's read-only permissions; the test's own folder
// must stay removable.
void MakeWritable(const QString& root)
{
    namespace fs = std::filesystem;
    const fs::path top(QFile::encodeName(root).toStdString());
    // The iterator below does not visit the top folder itself, so it gets its rights here, before
    // it is opened.
    fs::permissions(top, fs::perms::owner_all, fs::perm_options::add);
    // A folder's rights are added when it is visited, and the iterator enters it on the following
    // step, so a folder that could not be read is opened up in time.
    for (const auto& e : fs::recursive_directory_iterator(top))
        fs::permissions(e.path(),
                        fs::perms::owner_read | fs::perms::owner_write |
                            (e.is_directory() ? fs::perms::owner_exec : fs::perms::none),
                        fs::perm_options::add);
}

// Takes a std::filesystem path because the name may not be UTF-8; its bytes reach the system
// unchanged. A file that cannot be opened gives an empty array.
QByteArray ReadRaw(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Path -> size as `xorriso -find / -exec lsdl` lists them ("<dir>" for folders).
QMap<QString, QByteArray> XorrisoListing(const QStringList& before, const QString& image)
{
    const ProcessResult r =
        RunTool(QStringLiteral("xorriso"),
                before + QStringList{QStringLiteral("-indev"), image, QStringLiteral("-find"), QStringLiteral("/"),
                                     QStringLiteral("-exec"), QStringLiteral("lsdl")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QMap<QString, QByteArray> out;
    // Captures the type letter, the size and the path without its leading slash. A line such as
    // "-r--r--r-- 1 0 0 100 Jan 1 12:00 '/UPPER.TXT'" gives "-", "100" and "UPPER.TXT".
    static const QRegularExpression line(
        QStringLiteral("^([d-])\\S+\\s+\\d+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+.*? '/(.*)'$"));
    for (const QByteArray& raw : r.out.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
        // Skips lines that are no listing entry and the root itself, whose path is empty once the
        // slash is taken off.
        if (!m.hasMatch() || m.captured(3).isEmpty())
            continue;
        out.insert(m.captured(3), m.captured(1) == QLatin1String("d") ? QByteArray("<dir>") : m.captured(2).toUtf8());
    }
    return out;
}

// The same for a tree on disk: path -> size or "<dir>".
QMap<QString, QByteArray> Sizes(const QMap<QString, QByteArray>& tree)
{
    QMap<QString, QByteArray> out;
    // Turns contents into the form XorrisoListing returns, so that a listing can be compared with
    // a tree: a 100-byte file becomes "100", and folder markers stay.
    for (auto it = tree.begin(); it != tree.end(); ++it)
        out.insert(it.key(), it.value() == "<dir>" ? it.value() : QByteArray::number(it.value().size()));
    return out;
}

// Every folder on the way to each path, as readers list them.
QMap<QString, QByteArray> WithParents(QMap<QString, QByteArray> tree)
{
    // The keys are copied first because the loop inserts into the same map. Unlike
    // ExpectedJolietTree, names keep their full length here.
    const QStringList keys = tree.keys();
    for (const QString& path : keys)
        for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash > 0;
             slash = path.indexOf(QLatin1Char('/'), slash + 1))
            tree.insert(path.left(slash), "<dir>");
    return tree;
}

// Checks what a program writes to its standard output against a file made
// of Head, zeros and Tail, Size bytes in all; empty when it matches.
std::string StreamCheck(const QString& program, const QStringList& args, qint64 size, const QByteArray& head,
                        const QByteArray& tail)
{
    QProcess p;
    p.setReadChannel(QProcess::StandardOutput);
    p.start(program, args);
    if (!p.waitForStarted(-1))
        return "cannot start " + program.toStdString();
    constexpr qint64 kChunk = 8 << 20;
    static const QByteArray zeros(kChunk, '\0');
    // One buffer for the whole stream: a new one for every read of these
    // gigabytes costs more than the reading under the address sanitizer.
    std::vector<char> chunk(kChunk);
    qint64 pos = 0;
    std::string problem;
    // The bytes from head.size() up to here must be zero. For the 4 GiB test this is 4294979641 -
    // 1060921 = 4293918720, exactly 1 MiB below 4 GiB, so the patterned tail runs across that
    // limit.
    const qint64 tailStart = size - tail.size();
    // The program may end while output is still buffered, so both conditions are needed to read
    // the stream to its end.
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        // The wait also returns false when the program has ended; going round again lets the loop
        // condition decide.
        if (p.bytesAvailable() == 0 && !p.waitForReadyRead(-1))
            continue;
        const qint64 got = std::max<qint64>(p.read(chunk.data(), kChunk), 0);
        // After the first difference the comparison stops but the reading goes on, so the program
        // is not left blocked on a full pipe and can end by itself.
        for (qint64 i = 0; i < got && problem.empty();) {
            const qint64 at = pos + i;
            if (at < head.size() || at >= tailStart) {
                const char want = at < head.size() ? head[at] : tail[at - tailStart];
                if (chunk[i] != want)
                    problem = "byte " + std::to_string(at) + " differs";
                ++i;
                continue;
            }
            // The zeros between the patterned ends, a run at a time.
            const qint64 run = std::min<qint64>(got - i, tailStart - at);
            if (std::memcmp(chunk.data() + i, zeros.constData(), size_t(run)) != 0)
                problem = "bytes from " + std::to_string(at) + " are not zero";
            i += run;
        }
        pos += got;
    }
    p.waitForFinished(-1);
    // The first problem found is kept: a differing byte outranks the exit code, and the exit code
    // outranks a wrong length.
    if (problem.empty() && p.exitCode() != 0)
        problem = program.toStdString() + " failed: " + p.readAllStandardError().toStdString();
    if (problem.empty() && pos != size)
        problem = std::to_string(pos) + " bytes read, " + std::to_string(size) + " expected";
    return problem;
}

// Writes the fixture to a temporary folder and inserts it into a TCDFiles, but builds nothing yet,
// so a test can still choose file systems or a boot image before it builds.
class ImageReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree = FixtureTree();
        WriteFixture(tmp, QStringLiteral("src"), tree);
        ResetTree(files);
        files.SetVolumeLabelW(QStringLiteral("Velmora Test"));
        ASSERT_TRUE(files.InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("src")), QStringLiteral("*.*"), true,
                                     false));
        image = tmp.File(QStringLiteral("out.iso"));
    }

    QString Extracted(const QString& name)
    {
        const QString out = tmp.File(name);
        QDir().mkpath(out);
        return out;
    }

    // Members are destroyed in reverse order, so the folder outlives the TCDFiles object that
    // refers to files in it.
    TempFolder tmp;
    TCDFiles files;
    QMap<QString, QByteArray> tree;
    QString image;
};

TEST_F(ImageReaders, XorrisoListsEveryName)
{
    if (!HaveTool(QStringLiteral("xorriso")))
        GTEST_SKIP() << "xorriso is not installed";
    BuildImage(files, image);
    // Compares names and sizes; the contents are left to the extraction tests.
    EXPECT_EQ(XorrisoListing({}, image), Sizes(ExpectedJolietTree(tree)));
}

TEST_F(ImageReaders, OsirroxExtractsTheTree)
{
    if (!HaveTool(QStringLiteral("osirrox")))
        GTEST_SKIP() << "osirrox (package xorriso) is not installed";
    BuildImage(files, image);
    const QString out = Extracted(QStringLiteral("osirrox"));
    const ProcessResult r = RunTool(QStringLiteral("osirrox"), {QStringLiteral("-indev"), image,
                                                                QStringLiteral("-extract"), QStringLiteral("/"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Has to come before the tree is read back and before the temporary folder is removed, since
    // both need access to the extracted folders.
    MakeWritable(out);
    ExpectSameTree(ReadTree(out), ExpectedJolietTree(tree));
}

TEST_F(ImageReaders, BsdtarExtractsTheTree)
{
    if (!HaveTool(QStringLiteral("bsdtar")))
        GTEST_SKIP() << "bsdtar (package libarchive-tools) is not installed";
    BuildImage(files, image);
    const QString out = Extracted(QStringLiteral("bsdtar"));
    const ProcessResult r =
        RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), image, QStringLiteral("-C"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    MakeWritable(out);
    ExpectSameTree(ReadTree(out), ExpectedJolietTree(tree));
}

TEST_F(ImageReaders, IsoNamesAloneKeepEveryFile)
{
    // A reader that ignores Joliet sees the short names: none may hide another.
    if (!HaveTool(QStringLiteral("bsdtar")))
        GTEST_SKIP() << "bsdtar (package libarchive-tools) is not installed";
    BuildImage(files, image);
    const ProcessResult r =
        RunTool(QStringLiteral("bsdtar"),
                {QStringLiteral("--options"), QStringLiteral("iso9660:!joliet"), QStringLiteral("-tvf"), image});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QSet<QByteArray> names;
    int files = 0;
    for (const QByteArray& line : r.out.split('\n')) {
        // In a verbose listing regular files begin with a dash and folders with "d", so folders
        // are left out.
        if (!line.startsWith('-'))
            continue;
        ++files;
        // The last colon stands in the time: in "12:34 UPPER.TXT" the name starts four characters
        // after it. This relies on recently written files, listed with a time and not a year, and
        // on names without colons. Upper case makes names that differ only in case count as the
        // same.
        names.insert(line.mid(line.lastIndexOf(':') + 4).toUpper());
    }
    const int expected = int(std::count_if(tree.begin(), tree.end(), [](const QByteArray& v) { return v != "<dir>"; }));
    EXPECT_EQ(files, expected);
    // The set drops duplicates, so a smaller size than the line count means that two files share a
    // short name.
    EXPECT_EQ(names.size(), expected) << r.out.toStdString();
}

TEST_F(ImageReaders, UdfBridgeIsReadByUdfReaders)
{
    for (const char* tool : {"udfinfo", "7zz", "bsdtar"})
        if (!HaveTool(QLatin1String(tool)))
            GTEST_SKIP() << tool << " is not installed (packages udftools, 7zip, libarchive-tools)";
    files.UDFBridge = true;
    BuildImage(files, image);
    const int fileCount =
        int(std::count_if(tree.begin(), tree.end(), [](const QByteArray& v) { return v != "<dir>"; }));
    const QMap<QString, QByteArray> all = WithParents(tree);
    // The fixture has six folders, counting those implied by paths; the added one is the root,
    // which the map does not list, so 7 are expected.
    const int dirCount = int(std::count(all.begin(), all.end(), QByteArray("<dir>"))) + 1;

    const ProcessResult info = RunTool(QStringLiteral("udfinfo"), {image});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    const QString text = QString::fromUtf8(info.out);
    // The line breaks on both sides force a match of the whole line, so "numfiles=1" could not
    // pass for "numfiles=10".
    for (const QString& line : {QStringLiteral("label=Velmora Test"), QStringLiteral("numfiles=%1").arg(fileCount),
                                QStringLiteral("numdirs=%1").arg(dirCount), QStringLiteral("udfrev=1.50"),
                                QStringLiteral("integrity=closed")})
        EXPECT_TRUE(text.contains(QLatin1Char('\n') + line + QLatin1Char('\n'))) << info.out.toStdString();

    const QString out = Extracted(QStringLiteral("udf"));
    const ProcessResult r = RunTool(QStringLiteral("7zz"),
                                    {QStringLiteral("x"), QStringLiteral("-tudf"), QStringLiteral("-o") + out, image});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // UDF holds the long name uncut, so this compares with the full names, whereas the ISO side
    // below expects the Joliet form.
    ExpectSameTree(ReadTree(out), WithParents(tree));
    // The ISO side of the same image is unchanged.
    const QString iso = Extracted(QStringLiteral("iso"));
    ASSERT_EQ(RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), image, QStringLiteral("-C"), iso}).exitCode, 0);
    MakeWritable(iso);
    ExpectSameTree(ReadTree(iso), ExpectedJolietTree(tree));
}

TEST_F(ImageReaders, Iso9660v1999NamesReadInTheCodePage)
{
    // The long names are Windows-1251 bytes; bsdtar writes them as they are.
    if (!HaveTool(QStringLiteral("bsdtar")))
        GTEST_SKIP() << "bsdtar (package libarchive-tools) is not installed";
    // With Joliet left on, a reader could take its names instead, and the ISO 9660:1999 names
    // would go untested.
    files.JolietFS = false;
    files.ISO9660v1999FS = true;
    BuildImage(files, image);
    const QString out = Extracted(QStringLiteral("v1999"));
    const ProcessResult r =
        RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), image, QStringLiteral("-C"), out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    MakeWritable(out);

    // Keyed by raw bytes, because the extracted names are in the code page and decoding them as
    // UTF-8 would damage them.
    std::map<std::string, QByteArray> actual, expected;
    const std::filesystem::path root(QFile::encodeName(out).toStdString());
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = std::filesystem::relative(e.path(), root).native();
        actual[rel] = e.is_directory() ? QByteArray("<dir>") : ReadRaw(e.path());
    }
    const QMap<QString, QByteArray> all = WithParents(tree);
    for (auto it = all.begin(); it != all.end(); ++it)
        expected[UnicodeToAnsi(it.key()).toStdString()] = it.value();
    // Compared before the loop, since actual[name] there adds an empty entry for a missing name.
    // Equal sizes together with every expected name found mean that there is no extra file.
    EXPECT_EQ(actual.size(), expected.size());
    for (const auto& [name, content] : expected) {
        EXPECT_TRUE(actual.count(name)) << "missing " << name;
        EXPECT_TRUE(actual[name] == content) << name;
    }
    // Names that are no UTF-8 are beyond the temporary folder's own cleanup.
    std::filesystem::remove_all(root);
}

TEST_F(ImageReaders, BootImageIsFound)
{
    if (!HaveTool(QStringLiteral("xorriso")))
        GTEST_SKIP() << "xorriso is not installed";
    const QString boot = tmp.Write(QStringLiteral("floppy.img"), PatternBytes(1474560, 42));
    ASSERT_TRUE(files.SetBootImageFile(QFile::encodeName(boot)));
    const QByteArray bytes = BuildImage(files, image);
    const ProcessResult r =
        RunTool(QStringLiteral("xorriso"),
                {QStringLiteral("-indev"), image, QStringLiteral("-report_el_torito"), QStringLiteral("plain")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString report = QString::fromUtf8(r.out);
    // The row describes one bootable BIOS entry with 1.44 MB floppy emulation; its last column,
    // 150, is the sector where the boot image starts.
    EXPECT_TRUE(report.contains(QRegularExpression(
        QStringLiteral("El Torito boot img :\\s+1\\s+BIOS\\s+y\\s+fd1\\.4\\s+0x0000\\s+0x00\\s+1\\s+150"))))
        << r.out.toStdString();
    // Reads 1474560 bytes, 720 sectors, from byte 150 * 2048 = 307200, to show that the sector in
    // the report really holds the boot image.
    EXPECT_EQ(bytes.mid(150 * 2048, 1474560), PatternBytes(1474560, 42));
    // The boot image must not turn up as a file: the listing is the same as without it.
    EXPECT_EQ(XorrisoListing({}, image), Sizes(ExpectedJolietTree(tree)));
}

TEST_F(ImageReaders, FileOf4GiBAndMoreReadsBackWhole)
{
    for (const char* tool : {"xorriso", "bsdtar", "7zz"})
        if (!HaveTool(QLatin1String(tool)))
            GTEST_SKIP() << tool << " is not installed (packages xorriso, libarchive-tools, 7zip)";
    // A sparse source: patterned ends around 4 GiB of zeros.
    const qint64 size = (qint64(1) << 32) + 12345;
    const QByteArray head = PatternBytes(1 << 20, 77), tail = PatternBytes(12345 + (1 << 20), 78);
    const QString big = tmp.File(QStringLiteral("big/huge.bin"));
    QDir().mkpath(tmp.File(QStringLiteral("big")));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
        ASSERT_EQ(f.write(head), head.size());
        ASSERT_TRUE(f.seek(size - tail.size()));
        ASSERT_EQ(f.write(tail), tail.size());
    }
    ResetTree(files);
    files.UDFBridge = true;
    ASSERT_TRUE(files.InsertFileW(QStringLiteral("\\"), tmp.File(QStringLiteral("src/lower.txt"))));
    ASSERT_TRUE(files.InsertFileW(QStringLiteral("\\"), big));
    // Layout and writing are called one by one because BuildImage returns the image's bytes, which
    // here would mean more than 4 GiB in memory.
    ASSERT_GT(LayoutImage(files), 0u);
    ASSERT_TRUE(WriteImageFile(files, image));

    // One ISO 9660 directory record holds a 32-bit length, so a file this large needs several
    // extents; the reader has to list it as one file with the full size.
    EXPECT_EQ(XorrisoListing({}, image).value(QStringLiteral("huge.bin")), QByteArray::number(size));
    EXPECT_EQ(StreamCheck(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), image, QStringLiteral("huge.bin")}, size,
                          head, tail),
              "");
    // Reads the same file through the UDF side. Both programs write to standard output, which
    // StreamCheck compares as it arrives, so no second huge file lands on the disk.
    EXPECT_EQ(StreamCheck(QStringLiteral("7zz"),
                          {QStringLiteral("x"), QStringLiteral("-tudf"), QStringLiteral("-so"), image,
                           QStringLiteral("huge.bin")},
                          size, head, tail),
              "");
}

} // namespace
