// Images built by the burner component from ordinary Linux folders: names
// that differ only in case, characters Joliet cannot carry, long names, and
// scripts other than Latin and Cyrillic. Every reader must find every file
// of the source with its own bytes: under the mapped name in the ISO 9660 /
// Joliet view, under its exact name in the UDF view.

#include "engine/dbeDiscBurner.h"
#include "engine/tests/BurnTestSupport.h"
#include "engine/tests/ImageTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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
