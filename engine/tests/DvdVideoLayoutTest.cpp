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

// ---- the order, on folders of hand-made IFO heads -----------------------

// The head of VIDEO_TS.IFO: the identifier and the number of title sets.
QByteArray VideoManager(int TitleSets)
{
    QByteArray b(4096, '\0');
    b.replace(0, 12, "DVDVIDEO-VMG");
    qToBigEndian<quint16>(quint16(TitleSets), b.data() + 0x3E);
    return b;
}

QByteArray TitleSet()
{
    QByteArray b(6144, '\0');
    b.replace(0, 12, "DVDVIDEO-VTS");
    return b;
}

struct OrderCase {
    const char* Name;
    // Files in the order they are added: tree path -> bytes (folders are made
    // on the way).
    std::vector<std::pair<QString, QByteArray>> Files;
    // The files with data, in the order their data follow in the image.
    QStringList DataOrder;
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

TEST_P(DvdVideoOrder, DataFollowTheIfosOrTheFileTable)
{
    const OrderCase& c = GetParam();
    imagetest::ResetTree(files);
    files.UDFBridge = true;
    std::vector<std::pair<pFileEntry, QString>> added;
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
        added.push_back({e, path});
    }
    ASSERT_GT(LayoutImage(files), 0u) << files.LayoutError.toStdString();

    std::vector<std::pair<pFileEntry, QString>> withData;
    for (const auto& a : added)
        if (a.first->FileSize > 0)
            withData.push_back(a);
    std::stable_sort(withData.begin(), withData.end(),
                     [](const auto& a, const auto& b) { return a.first->Address < b.first->Address; });
    QStringList order;
    quint32 next = withData.empty() ? 0 : withData.front().first->Address;
    for (const auto& [e, path] : withData) {
        order << path;
        EXPECT_EQ(e->Address, next) << path.toStdString() << ": the data follow one another without a gap";
        next = e->Address + quint32((e->FileSize + 2047) / 2048);
    }
    EXPECT_EQ(order.join(QStringLiteral("  ")).toStdString(), c.DataOrder.join(QStringLiteral("  ")).toStdString());
}

const OrderCase kOrderCases[] = {
    {"TitleSetsInTheirIfosOrderAmongOtherFiles",
     {{"A.TXT", PatternBytes(3000, 1)},
      {"VIDEO_TS/VIDEO_TS.BUP", VideoManager(2)},
      {"VIDEO_TS/VIDEO_TS.IFO", VideoManager(2)},
      {"VIDEO_TS/VIDEO_TS.VOB", PatternBytes(5000, 2)},
      {"VIDEO_TS/VTS_01_0.BUP", TitleSet()},
      {"VIDEO_TS/VTS_01_0.IFO", TitleSet()},
      {"VIDEO_TS/VTS_01_0.VOB", PatternBytes(4096, 3)},
      {"VIDEO_TS/VTS_01_1.VOB", PatternBytes(8192, 4)},
      {"VIDEO_TS/VTS_01_2.VOB", PatternBytes(2049, 5)},
      {"VIDEO_TS/VTS_02_0.BUP", TitleSet()},
      {"VIDEO_TS/VTS_02_0.IFO", TitleSet()},
      {"VIDEO_TS/VTS_02_1.VOB", PatternBytes(10000, 6)},
      {"Z.TXT", PatternBytes(100, 7)}},
     {"A.TXT", "VIDEO_TS/VIDEO_TS.IFO", "VIDEO_TS/VIDEO_TS.VOB", "VIDEO_TS/VIDEO_TS.BUP", "VIDEO_TS/VTS_01_0.IFO",
      "VIDEO_TS/VTS_01_0.VOB", "VIDEO_TS/VTS_01_1.VOB", "VIDEO_TS/VTS_01_2.VOB", "VIDEO_TS/VTS_01_0.BUP",
      "VIDEO_TS/VTS_02_0.IFO", "VIDEO_TS/VTS_02_1.VOB", "VIDEO_TS/VTS_02_0.BUP", "Z.TXT"}},
    // Folders copied from other systems: names in small letters, no menus.
    {"LowerCaseNamesWithoutMenus",
     {{"video_ts/video_ts.bup", VideoManager(1)},
      {"video_ts/video_ts.ifo", VideoManager(1)},
      {"video_ts/vts_01_0.bup", TitleSet()},
      {"video_ts/vts_01_0.ifo", TitleSet()},
      {"video_ts/vts_01_1.vob", PatternBytes(6000, 1)}},
     {"video_ts/video_ts.ifo", "video_ts/video_ts.bup", "video_ts/vts_01_0.ifo", "video_ts/vts_01_1.vob",
      "video_ts/vts_01_0.bup"}},
    // Files the IFOs do not count keep their place in the file table; an
    // empty file has no data to place.
    {"FilesOutsideTheVideoKeepTheirPlace",
     {{"VIDEO_TS/desktop.ini", PatternBytes(30, 1)},
      {"VIDEO_TS/VIDEO_TS.BUP", VideoManager(1)},
      {"VIDEO_TS/VIDEO_TS.IFO", VideoManager(1)},
      {"VIDEO_TS/VIDEO_TS.VOB", QByteArray()},
      {"VIDEO_TS/VTS_01_0.BUP", TitleSet()},
      {"VIDEO_TS/VTS_01_0.IFO", TitleSet()},
      {"VIDEO_TS/VTS_01_1.VOB", PatternBytes(3000, 2)},
      {"VIDEO_TS/VTS_02_0.IFO", TitleSet()},
      {"VIDEO_TS/VTS_02_1.VOB", PatternBytes(3000, 3)}},
     {"VIDEO_TS/desktop.ini", "VIDEO_TS/VIDEO_TS.IFO", "VIDEO_TS/VIDEO_TS.BUP", "VIDEO_TS/VTS_01_0.IFO",
      "VIDEO_TS/VTS_01_1.VOB", "VIDEO_TS/VTS_01_0.BUP", "VIDEO_TS/VTS_02_0.IFO", "VIDEO_TS/VTS_02_1.VOB"}},
    // Folders whose IFOs cannot be read, or that are no disc's VIDEO_TS, are
    // laid out as any folder: in file-table order.
    {"VideoManagerUnreadable",
     {{"VIDEO_TS/VIDEO_TS.BUP", "ifo"}, {"VIDEO_TS/VIDEO_TS.IFO", "ifo"}, {"VIDEO_TS/VTS_01_1.VOB", "vob"}},
     {"VIDEO_TS/VIDEO_TS.BUP", "VIDEO_TS/VIDEO_TS.IFO", "VIDEO_TS/VTS_01_1.VOB"}},
    {"TitleSetIfoMissing",
     {{"VIDEO_TS/VIDEO_TS.BUP", VideoManager(2)},
      {"VIDEO_TS/VIDEO_TS.IFO", VideoManager(2)},
      {"VIDEO_TS/VTS_01_0.BUP", TitleSet()},
      {"VIDEO_TS/VTS_01_0.IFO", TitleSet()},
      {"VIDEO_TS/VTS_02_1.VOB", "vob"}},
     {"VIDEO_TS/VIDEO_TS.BUP", "VIDEO_TS/VIDEO_TS.IFO", "VIDEO_TS/VTS_01_0.BUP", "VIDEO_TS/VTS_01_0.IFO",
      "VIDEO_TS/VTS_02_1.VOB"}},
    {"TitleSetIfoDamaged",
     {{"VIDEO_TS/VIDEO_TS.BUP", VideoManager(1)},
      {"VIDEO_TS/VIDEO_TS.IFO", VideoManager(1)},
      {"VIDEO_TS/VTS_01_0.BUP", PatternBytes(2048, 1)},
      {"VIDEO_TS/VTS_01_0.IFO", PatternBytes(2048, 1)}},
     {"VIDEO_TS/VIDEO_TS.BUP", "VIDEO_TS/VIDEO_TS.IFO", "VIDEO_TS/VTS_01_0.BUP", "VIDEO_TS/VTS_01_0.IFO"}},
    {"NotInTheRoot",
     {{"Disc/VIDEO_TS/VIDEO_TS.BUP", VideoManager(1)},
      {"Disc/VIDEO_TS/VIDEO_TS.IFO", VideoManager(1)},
      {"Disc/VIDEO_TS/VTS_01_0.BUP", TitleSet()},
      {"Disc/VIDEO_TS/VTS_01_0.IFO", TitleSet()}},
     {"Disc/VIDEO_TS/VIDEO_TS.BUP", "Disc/VIDEO_TS/VIDEO_TS.IFO", "Disc/VIDEO_TS/VTS_01_0.BUP",
      "Disc/VIDEO_TS/VTS_01_0.IFO"}},
};

INSTANTIATE_TEST_SUITE_P(Folders, DvdVideoOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- a real DVD-video, read as a player reads it ------------------------

// The DVD-video of these tests, authored once for the whole suite.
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
    AuthoredDvd()
    {
        if (dvdcheck::HaveAuthoring())
            FVideoTs = dvdcheck::MakeDvdVideo(Root(), &FError);
        else
            FError = QStringLiteral("ffmpeg and dvdauthor are needed");
    }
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
    const AuthoredDvd& dvd = AuthoredDvd::Get();
    if (dvd.VideoTs().isEmpty() || !imagetest::HaveTool(QStringLiteral("genisoimage")))
        GTEST_SKIP() << "genisoimage, ffmpeg and dvdauthor are needed: " << dvd.Error().toStdString();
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
    const AuthoredDvd& dvd = AuthoredDvd::Get();
    if (dvd.VideoTs().isEmpty() || !burntest::HaveReaders())
        GTEST_SKIP() << "xorriso, bsdtar, ffmpeg and dvdauthor are needed: " << dvd.Error().toStdString();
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
