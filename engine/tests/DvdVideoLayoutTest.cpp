// A DVD-video in the root's VIDEO_TS folder is laid out the way its IFOs
// count sectors, so that a stand-alone player, which goes by sector number,
// finds every part; every other file and folder keeps its order.

#include "engine/CDFiles.h"
#include "engine/IsoLayout.h"
#include "engine/dbeDiscBurner.h"
#include "engine/tests/BurnTestSupport.h"
#include "engine/tests/DvdVideoCheck.h"
#include "engine/tests/ImageTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using testing_support::PatternBytes;
using testing_support::TempFolder;

namespace {

// ---- the order, on folders of hand-made IFOs -----------------------------

// An IFO's management table with the numbers the layout reads, all in
// sectors from the IFO's start: Last the set's last sector (backup
// included), InfoLast the IFO's own, Menu the menu VOB's start, Second the
// title table (video manager) or the title VOBs' start (title set).
QByteArray Ifo(const char* Id, quint32 Last, quint32 InfoLast, quint32 Menu, quint32 Second)
{
    QByteArray b(qint64(InfoLast + 1) * 2048, '\0');
    b.replace(0, 12, Id);
    qToBigEndian<quint32>(Last, b.data() + 0x0C);
    qToBigEndian<quint32>(InfoLast, b.data() + 0x1C);
    qToBigEndian<quint32>(Menu, b.data() + 0xC0);
    qToBigEndian<quint32>(Second, b.data() + 0xC4);
    return b;
}

// VIDEO_TS.IFO of two sectors or more, its title table in the second: one
// title for each title set, starting where SetStarts says.
QByteArray VideoManager(quint32 Last, quint32 InfoLast, quint32 Menu, const std::vector<quint32>& SetStarts)
{
    QByteArray b = Ifo("DVDVIDEO-VMG", Last, std::max(InfoLast, 1u), Menu, 1);
    qToBigEndian<quint16>(quint16(SetStarts.size()), b.data() + 0x3E);
    char* table = b.data() + 2048;
    qToBigEndian<quint16>(quint16(SetStarts.size()), table);
    for (size_t i = 0; i < SetStarts.size(); ++i) {
        table[8 + 12 * i + 6] = char(i + 1);
        qToBigEndian<quint32>(SetStarts[i], table + 8 + 12 * i + 8);
    }
    return b;
}

// VTS_nn_0.IFO of two sectors.
QByteArray TitleSet(quint32 Last, quint32 Menu, quint32 Titles)
{
    return Ifo("DVDVIDEO-VTS", Last, 1, Menu, Titles);
}

struct OrderCase {
    const char* Name;
    // Files in the order they are added: tree path -> bytes (folders are made
    // on the way).
    std::vector<std::pair<QString, QByteArray>> Files;
    // "path@sector": the files with data in the order their data follow, each
    // with its first sector counted from the first file's.
    QStringList Data;
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.Name;
}

class DvdVideoOrder : public ::testing::TestWithParam<OrderCase> {
protected:
    TempFolder tmp;
    TCDFiles files;
};

TEST_P(DvdVideoOrder, DataLieWhereTheIfosSayOrInFileTableOrder)
{
    const OrderCase& c = GetParam();
    imagetest::ResetTree(files);
    files.UDFBridge = true;
    std::vector<std::pair<pFileEntry, QString>> withData;
    for (const auto& [path, bytes] : c.Files) {
        const QString source = tmp.Write(QStringLiteral("src/") + path, bytes);
        QString folder = QStringLiteral("\\");
        const QStringList parts = path.split(QLatin1Char('/'));
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            ASSERT_TRUE(files.CreateDirW(folder, parts[i]));
            folder += (folder.endsWith(QLatin1Char('\\')) ? QString() : QStringLiteral("\\")) + parts[i];
        }
        const pFileEntry e = files.InsertFileW(folder, source);
        ASSERT_TRUE(e && !::IsSkipped(e)) << path.toStdString();
        if (!bytes.isEmpty())
            withData.push_back({e, path});
    }
    ASSERT_GT(LayoutImage(files), 0u) << files.LayoutError.toStdString();

    std::stable_sort(withData.begin(), withData.end(),
                     [](const auto& a, const auto& b) { return a.first->Address < b.first->Address; });
    QStringList data;
    for (const auto& [e, path] : withData)
        data << QStringLiteral("%1@%2").arg(path).arg(e->Address - withData.front().first->Address);
    EXPECT_EQ(data.join(QStringLiteral("  ")).toStdString(), c.Data.join(QStringLiteral("  ")).toStdString());
}

const OrderCase kOrderCases[] = {
    // A menu on the video manager and zeros before its backup; title sets
    // with and without a menu, one title of two VOBs.
    {"TheIfosPlacesWithTheirRoomAmongOtherFiles",
     {{"A.TXT", PatternBytes(3000, 1)},
      {"VIDEO_TS/VIDEO_TS.BUP", VideoManager(9, 1, 2, {10, 22})},
      {"VIDEO_TS/VIDEO_TS.IFO", VideoManager(9, 1, 2, {10, 22})},
      {"VIDEO_TS/VIDEO_TS.VOB", PatternBytes(6000, 2)},
      {"VIDEO_TS/VTS_01_0.BUP", TitleSet(11, 2, 4)},
      {"VIDEO_TS/VTS_01_0.IFO", TitleSet(11, 2, 4)},
      {"VIDEO_TS/VTS_01_0.VOB", PatternBytes(4096, 3)},
      {"VIDEO_TS/VTS_01_1.VOB", PatternBytes(8192, 4)},
      {"VIDEO_TS/VTS_01_2.VOB", PatternBytes(2049, 5)},
      {"VIDEO_TS/VTS_02_0.BUP", TitleSet(8, 0, 2)},
      {"VIDEO_TS/VTS_02_0.IFO", TitleSet(8, 0, 2)},
      {"VIDEO_TS/VTS_02_1.VOB", PatternBytes(10000, 6)},
      {"Z.TXT", PatternBytes(100, 7)}},
     {"A.TXT@0", "VIDEO_TS/VIDEO_TS.IFO@2", "VIDEO_TS/VIDEO_TS.VOB@4", "VIDEO_TS/VIDEO_TS.BUP@10",
      "VIDEO_TS/VTS_01_0.IFO@12", "VIDEO_TS/VTS_01_0.VOB@14", "VIDEO_TS/VTS_01_1.VOB@16", "VIDEO_TS/VTS_01_2.VOB@20",
      "VIDEO_TS/VTS_01_0.BUP@22", "VIDEO_TS/VTS_02_0.IFO@24", "VIDEO_TS/VTS_02_1.VOB@26", "VIDEO_TS/VTS_02_0.BUP@31",
      "Z.TXT@33"}},
    // Folders copied from other systems: names in small letters.
    {"LowerCaseNames",
     {{"video_ts/video_ts.bup", VideoManager(3, 1, 0, {4})},
      {"video_ts/video_ts.ifo", VideoManager(3, 1, 0, {4})},
      {"video_ts/vts_01_0.bup", TitleSet(6, 0, 2)},
      {"video_ts/vts_01_0.ifo", TitleSet(6, 0, 2)},
      {"video_ts/vts_01_1.vob", PatternBytes(6000, 1)}},
     {"video_ts/video_ts.ifo@0", "video_ts/video_ts.bup@2", "video_ts/vts_01_0.ifo@4", "video_ts/vts_01_1.vob@6",
      "video_ts/vts_01_0.bup@9"}},
    // Files the IFOs do not count (a title set VIDEO_TS.IFO does not name)
    // keep their place in the file table; an empty file has no data.
    {"FilesTheIfosDoNotCountKeepTheirPlace",
     {{"VIDEO_TS/desktop.ini", PatternBytes(30, 1)},
      {"VIDEO_TS/VIDEO_TS.BUP", VideoManager(3, 1, 0, {4})},
      {"VIDEO_TS/VIDEO_TS.IFO", VideoManager(3, 1, 0, {4})},
      {"VIDEO_TS/VIDEO_TS.VOB", QByteArray()},
      {"VIDEO_TS/VTS_01_0.BUP", TitleSet(6, 0, 2)},
      {"VIDEO_TS/VTS_01_0.IFO", TitleSet(6, 0, 2)},
      {"VIDEO_TS/VTS_01_1.VOB", PatternBytes(3000, 2)},
      {"VIDEO_TS/VTS_02_0.IFO", TitleSet(6, 0, 2)},
      {"VIDEO_TS/VTS_02_1.VOB", PatternBytes(3000, 3)}},
     {"VIDEO_TS/desktop.ini@0", "VIDEO_TS/VIDEO_TS.IFO@1", "VIDEO_TS/VIDEO_TS.BUP@3", "VIDEO_TS/VTS_01_0.IFO@5",
      "VIDEO_TS/VTS_01_1.VOB@7", "VIDEO_TS/VTS_01_0.BUP@10", "VIDEO_TS/VTS_02_0.IFO@12", "VIDEO_TS/VTS_02_1.VOB@14"}},
    // Folders whose IFOs cannot be read or followed, or that are no disc's
    // VIDEO_TS, are laid out as any folder: in file-table order.
    {"VideoManagerUnreadable",
     {{"VIDEO_TS/VIDEO_TS.BUP", "ifo"}, {"VIDEO_TS/VIDEO_TS.IFO", "ifo"}, {"VIDEO_TS/VTS_01_1.VOB", "vob"}},
     {"VIDEO_TS/VIDEO_TS.BUP@0", "VIDEO_TS/VIDEO_TS.IFO@1", "VIDEO_TS/VTS_01_1.VOB@2"}},
    {"TitleSetIfoMissing",
     {{"VIDEO_TS/VIDEO_TS.BUP", VideoManager(3, 1, 0, {4, 11})},
      {"VIDEO_TS/VIDEO_TS.IFO", VideoManager(3, 1, 0, {4, 11})},
      {"VIDEO_TS/VTS_01_0.BUP", TitleSet(6, 0, 2)},
      {"VIDEO_TS/VTS_01_0.IFO", TitleSet(6, 0, 2)},
      {"VIDEO_TS/VTS_02_1.VOB", "vob"}},
     {"VIDEO_TS/VIDEO_TS.BUP@0", "VIDEO_TS/VIDEO_TS.IFO@2", "VIDEO_TS/VTS_01_0.BUP@4", "VIDEO_TS/VTS_01_0.IFO@6",
      "VIDEO_TS/VTS_02_1.VOB@8"}},
    {"TitleSetIfoDamaged",
     {{"VIDEO_TS/VIDEO_TS.BUP", VideoManager(3, 1, 0, {4})},
      {"VIDEO_TS/VIDEO_TS.IFO", VideoManager(3, 1, 0, {4})},
      {"VIDEO_TS/VTS_01_0.BUP", PatternBytes(2048, 1)},
      {"VIDEO_TS/VTS_01_0.IFO", PatternBytes(2048, 1)}},
     {"VIDEO_TS/VIDEO_TS.BUP@0", "VIDEO_TS/VIDEO_TS.IFO@2", "VIDEO_TS/VTS_01_0.BUP@4", "VIDEO_TS/VTS_01_0.IFO@5"}},
    {"IfosThatPutAFileOverAnother",
     {{"VIDEO_TS/VIDEO_TS.BUP", VideoManager(2, 1, 0, {3})},
      {"VIDEO_TS/VIDEO_TS.IFO", VideoManager(2, 1, 0, {3})},
      {"VIDEO_TS/VTS_01_0.IFO", TitleSet(6, 0, 2)}},
     {"VIDEO_TS/VIDEO_TS.BUP@0", "VIDEO_TS/VIDEO_TS.IFO@2", "VIDEO_TS/VTS_01_0.IFO@4"}},
    {"IfosAskingForTooManyZeros",
     {{"VIDEO_TS/VIDEO_TS.BUP", VideoManager(100000, 1, 0, {100001})},
      {"VIDEO_TS/VIDEO_TS.IFO", VideoManager(100000, 1, 0, {100001})},
      {"VIDEO_TS/VTS_01_0.IFO", TitleSet(6, 0, 2)}},
     {"VIDEO_TS/VIDEO_TS.BUP@0", "VIDEO_TS/VIDEO_TS.IFO@2", "VIDEO_TS/VTS_01_0.IFO@4"}},
    {"NotInTheRoot",
     {{"Disc/VIDEO_TS/VIDEO_TS.BUP", VideoManager(3, 1, 0, {4})},
      {"Disc/VIDEO_TS/VIDEO_TS.IFO", VideoManager(3, 1, 0, {4})},
      {"Disc/VIDEO_TS/VTS_01_0.BUP", TitleSet(6, 0, 2)},
      {"Disc/VIDEO_TS/VTS_01_0.IFO", TitleSet(6, 0, 2)}},
     {"Disc/VIDEO_TS/VIDEO_TS.BUP@0", "Disc/VIDEO_TS/VIDEO_TS.IFO@2", "Disc/VIDEO_TS/VTS_01_0.BUP@4",
      "Disc/VIDEO_TS/VTS_01_0.IFO@6"}},
};

INSTANTIATE_TEST_SUITE_P(Folders, DvdVideoOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- a real DVD-video, read as a player reads it ------------------------

// The DVD-video of these tests, authored once for the whole suite. Only a
// missing tool is a reason to skip; a DVD that cannot be authored with the
// tools there fails the test with the tool's words.
class AuthoredDvd {
public:
    static const AuthoredDvd& Get()
    {
        static const AuthoredDvd dvd;
        return dvd;
    }
    QString Root() const { return FFolder.File(QStringLiteral("dvd")); }
    QString VideoTs() const { return FVideoTs; }
    QString Error() const { return FError; }

private:
    AuthoredDvd() { FVideoTs = dvdcheck::MakeDvdVideo(Root(), &FError); }
    TempFolder FFolder;
    QString FVideoTs;
    QString FError;
};

std::string DescribeFaults(const QStringList& Faults)
{
    return Faults.join(QStringLiteral("\n")).toStdString();
}

// The judge: an image made by genisoimage for DVD-video passes the check in
// both its file systems; one made in name order fails it, as discs made by
// name order did in players.
TEST(DvdVideoCheck, AcceptsAnImageMadeForDvdVideoAndRefusesOneInNameOrder)
{
    const QString missing = imagetest::MissingTools({"genisoimage", "ffmpeg", "dvdauthor"});
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const AuthoredDvd& dvd = AuthoredDvd::Get();
    ASSERT_FALSE(dvd.VideoTs().isEmpty()) << "the test DVD-video was not made: " << dvd.Error().toStdString();
    TempFolder tmp;
    const QString made = tmp.File(QStringLiteral("dvd.iso"));
    imagetest::ProcessResult r =
        imagetest::RunTool(QStringLiteral("genisoimage"), {QStringLiteral("-quiet"), QStringLiteral("-dvd-video"),
                                                           QStringLiteral("-o"), made, dvd.Root()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray image = testing_support::ReadAll(made);
    const dvdcheck::Extents iso = dvdcheck::IsoExtents(image, false);
    ASSERT_EQ(iso.size(), QDir(dvd.VideoTs()).entryList(QDir::Files).size());
    EXPECT_EQ(DescribeFaults(dvdcheck::IfoAddressFaults(image, iso)), std::string());
    EXPECT_EQ(DescribeFaults(dvdcheck::IfoAddressFaults(image, dvdcheck::UdfExtents(made))), std::string());

    const QString named = tmp.File(QStringLiteral("named.iso"));
    r = imagetest::RunTool(QStringLiteral("genisoimage"),
                           {QStringLiteral("-quiet"), QStringLiteral("-udf"), QStringLiteral("-o"), named, dvd.Root()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray byName = testing_support::ReadAll(named);
    const QStringList faults = dvdcheck::IfoAddressFaults(byName, dvdcheck::IsoExtents(byName, false));
    EXPECT_FALSE(faults.filter(QStringLiteral("VIDEO_TS.BUP: IFO says sector")).isEmpty()) << DescribeFaults(faults);
    EXPECT_FALSE(faults.filter(QStringLiteral("VTS_01_0.IFO: IFO says sector")).isEmpty()) << DescribeFaults(faults);
}

struct FileSystems {
    const char* Name;
    bool Joliet;
    bool Udf;
    bool Iso1999;
};

void PrintTo(const FileSystems& c, std::ostream* os)
{
    *os << c.Name;
}

class DvdVideoImage : public burntest::BurnFixture, public ::testing::WithParamInterface<FileSystems> {};

// A data disc whose root is the DVD-video folder, with a file before and
// after it, built through the burner component: every file system points
// every VIDEO_TS file at the sector its IFO names, and every file reads back
// as its source.
TEST_P(DvdVideoImage, PutsEveryFileWhereItsIfoSaysAndReadsBackEqual)
{
    const QString missing = imagetest::MissingTools({"xorriso", "bsdtar", "ffmpeg", "dvdauthor"});
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const AuthoredDvd& dvd = AuthoredDvd::Get();
    ASSERT_FALSE(dvd.VideoTs().isEmpty()) << "the test DVD-video was not made: " << dvd.Error().toStdString();
    const FileSystems& c = GetParam();
    Insert(vdrive::MediumKind::DvdPlusR);
    burner->ClearAll();
    burner->SetJolietFileSystem(c.Joliet);
    burner->SetUDFBridge(c.Udf);
    burner->SetISO9660v1999FS(c.Iso1999);
    const QString first = tmp.Write(QStringLiteral("extra/ALPHA.TXT"), PatternBytes(5000, 1));
    ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"), first));
    ASSERT_TRUE(burner->InsertDirW(QStringLiteral("\\"), dvd.Root(), QStringLiteral("*.*"), true, false));
    const QString last = tmp.Write(QStringLiteral("extra/OMEGA.TXT"), PatternBytes(70000, 2));
    ASSERT_TRUE(burner->InsertFileW(QStringLiteral("\\"), last));
    ASSERT_GT(burner->Prepare(), 0u) << burner->CDFiles.LayoutError.toStdString();
    const QString imagePath = tmp.File(QStringLiteral("dvd.iso"));
    ASSERT_TRUE(burner->BuildISOImageW(imagePath));
    ASSERT_TRUE(WaitForWriteDone());
    ASSERT_FALSE(writeFailed) << burner->ErrorStringW().toStdString();

    const QByteArray image = testing_support::ReadAll(imagePath);
    const int videoFiles = int(QDir(dvd.VideoTs()).entryList(QDir::Files).size());
    const dvdcheck::Extents iso = dvdcheck::IsoExtents(image, false);
    ASSERT_EQ(iso.size(), videoFiles);
    EXPECT_EQ(DescribeFaults(dvdcheck::IfoAddressFaults(image, iso)), std::string()) << "ISO 9660";
    if (c.Joliet) {
        EXPECT_EQ(DescribeFaults(dvdcheck::IfoAddressFaults(image, dvdcheck::IsoExtents(image, true))), std::string())
            << "Joliet";
    }
    if (c.Udf) {
        const dvdcheck::Extents udf = dvdcheck::UdfExtents(imagePath);
        ASSERT_EQ(udf.size(), videoFiles);
        EXPECT_EQ(DescribeFaults(dvdcheck::IfoAddressFaults(image, udf)), std::string()) << "UDF";
    }

    burntest::Tree source = imagetest::ReadTree(dvd.Root());
    source.insert(QStringLiteral("ALPHA.TXT"), PatternBytes(5000, 1));
    source.insert(QStringLiteral("OMEGA.TXT"), PatternBytes(70000, 2));
    imagetest::ExpectSameTree(burntest::ExtractWithBsdtar(imagePath, tmp.File(QStringLiteral("b"))), source);
    if (c.Udf && burntest::HaveUdfReaders()) {
        const std::optional<burntest::Tree> udf =
            burntest::ExtractWithSevenZip(imagePath, tmp.File(QStringLiteral("u")));
        ASSERT_TRUE(udf.has_value());
        imagetest::ExpectSameTree(*udf, source);
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, DvdVideoImage,
                         ::testing::Values(FileSystems{"JolietAndUdfBridge", true, true, false},
                                           FileSystems{"JolietOnly", true, false, false},
                                           FileSystems{"Iso1999AndUdfBridge", false, true, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
