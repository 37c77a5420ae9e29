// A file-system switch changed between Prepare and the run: the layout no
// longer fits what the run would write, so the run refuses with "Data not
// prepared" and writes nothing; after a new Prepare it writes a readable image.

#include "engine/dbeDiscBurner.h"
#include "engine/tests/BurnTestSupport.h"
#include "engine/tests/ImageTestSupport.h"
#include "platform/MmcOpcodes.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using namespace burntest;
using testing_support::PatternBytes;
using vdrive::MediumKind;

namespace {

// One switch to change after Prepare. Joliet's state before it is part of the case, because
// turning Joliet on is a change only if it was off.
struct Change {
    const char* name;
    bool jolietBefore;
    std::function<void(TDiscBurner&, const QString& BootImage)> apply;
};

class SettingsAfterPrepare : public BurnFixture, public ::testing::WithParamInterface<Change> {
protected:
    // The order matters: Joliet's state is set before Prepare, so the layout is made with it, and
    // the change comes last, so every test starts with a layout that no longer fits.
    void SetUp() override
    {
        BurnFixture::SetUp();
        Insert(MediumKind::BdR);
        tree = WriteFixture(tmp, QStringLiteral("src"), 1);
        bootImage = tmp.Write(QStringLiteral("boot.img"), PatternBytes(2048, 5));
        burner->ClearAll();
        burner->SetJolietFileSystem(GetParam().jolietBefore);
        ASSERT_TRUE(burner->InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("src")), QStringLiteral("*.*"),
                                       true, false));
        ASSERT_GT(burner->Prepare(), 0u);
        GetParam().apply(*burner, bootImage);
    }

    Tree tree;
    QString bootImage;
};

TEST_P(SettingsAfterPrepare, TheRunRefusesUntilANewPrepare)
{
    const QString image = tmp.File(QStringLiteral("out.iso"));
    EXPECT_FALSE(burner->BuildISOImageW(image));
    // The number counts the reports of the whole test, so the three runs wait for 1, 2 and 3. A
    // refused run reports its end as well.
    ASSERT_TRUE(WaitForWriteDone(1));
    EXPECT_TRUE(writeFailed);
    EXPECT_EQ(burner->ErrorNumber(), 1u);
    EXPECT_FALSE(QFileInfo::exists(image)) << "no image file is left behind";

    // The refused build must not have used up the mismatch: the burn has to find it again and give
    // the same error.
    EXPECT_FALSE(burner->Burn());
    ASSERT_TRUE(WaitForWriteDone(2));
    EXPECT_TRUE(writeFailed);
    EXPECT_EQ(burner->ErrorNumber(), 1u);
    EXPECT_TRUE(Only(Log(), MmcOp::Write10).empty()) << "nothing is written to the disc";
    EXPECT_TRUE(Only(Log(), MmcOp::FormatUnit).empty()) << "nor is it formatted";

    // The switch stays changed. The new layout is made with it, and that alone lets the same call
    // succeed.
    ASSERT_GT(burner->Prepare(), 0u);
    ASSERT_TRUE(burner->BuildISOImageW(image));
    ASSERT_TRUE(WaitForWriteDone(3));
    EXPECT_FALSE(writeFailed);
    // Asked this late so that the refusals above are checked on machines without the readers too.
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    // Two independent readers must both get back the source tree, names and contents alike.
    EXPECT_EQ(ExtractWithXorriso(image, 0, tmp.File(QStringLiteral("x"))), tree);
    EXPECT_EQ(ExtractWithBsdtar(image, tmp.File(QStringLiteral("b"))), tree);
}

// The JolietOn case starts without Joliet and the others start with it. The boot image's path is
// handed to every case, but BootImage is the one that uses it.
INSTANTIATE_TEST_SUITE_P(
    Switches, SettingsAfterPrepare,
    ::testing::Values(Change{"JolietOn", false, [](TDiscBurner& b, const QString&) { b.SetJolietFileSystem(true); }},
                      Change{"Iso1999On", true, [](TDiscBurner& b, const QString&) { b.SetISO9660v1999FS(true); }},
                      Change{"UdfBridgeOn", true, [](TDiscBurner& b, const QString&) { b.SetUDFBridge(true); }},
                      Change{"BootImage", true,
                             [](TDiscBurner& b, const QString& Boot) { b.SetBootImage(QFile::encodeName(Boot)); }}),
    [](const ::testing::TestParamInfo<Change>& Info) { return std::string(Info.param.name); });

} // namespace
