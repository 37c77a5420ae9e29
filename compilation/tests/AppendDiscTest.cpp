// The append task reads what the disc holds into the compilation as
// elements of the disc: here from a virtual writer, which no system mounts,
// through the wizard's burner.

#include "compilation/tests/ControllerTestSupport.h"
#include "engine/dbeDiscBurner.h"
#include "engine/tests/DriveFixture.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

using ctltest::Page;
using testing_support::ScriptedPrompt;
using testing_support::TempFolder;

namespace {

// Burns a small folder tree to a blank virtual disc, then hands the same burner to a compilation
// page and clears it twice. The burn must finish before the page exists, because ClearCompilation
// fills the tree from what the medium then holds. The first clear passes false and starts from an
// empty page; the second passes true, is confirmed through the scripted prompt, and has to drop a
// newly added file while the disc's elements return.
TEST(AppendDisc, ClearingReadsTheDiscAgain)
{
    testing_support::ManualClock clock;
    drivetest::VirtualDrives drives;
    auto drive = drives.Add(QStringLiteral("writer0"));
    ASSERT_TRUE(drive.InsertBlank(vdrive::MediumKind::DvdPlusR));
    TempFolder tmp;
    tmp.Write(QStringLiteral("disc/Документы/отчёт.txt"), QByteArray(3000, 'a'));
    tmp.Write(QStringLiteral("disc/top.bin"), QByteArray(100, 'b'));

    QObject owner;
    TDiscBurner burner(&owner);
    ASSERT_TRUE(burner.InitializeASPI(false, QString(), tmp.File(QStringLiteral("voduz.log"))));
    ASSERT_TRUE(burner.SelectDevice(0));
    int done = 0;
    // Starts as true so that the check after the wait passes only if the callback itself reported
    // success.
    bool failed = true;
    burner.OnWriteDone = [&](QObject*, uint8_t, bool Failed) {
        ++done;
        failed = Failed;
    };
    burner.ClearAll();
    ASSERT_TRUE(
        burner.InsertDirW(QStringLiteral("\\"), tmp.File(QStringLiteral("disc")), QStringLiteral("*.*"), true, false));
    ASSERT_GT(burner.Prepare(), 0u);
    ASSERT_TRUE(burner.Burn());
    // Burn returns before the result is known; OnWriteDone raises the count, and WaitFor polls it.
    ASSERT_TRUE(testing_support::WaitFor([&] { return done > 0; }));
    ASSERT_FALSE(failed) << burner.ErrorStringW().toStdString();

    Page p(2);
    p.wizard.BurnerComponent = &burner;
    p.c.ClearCompilation(false);
    // Marks elements that came from the disc and sorts by code unit, so Latin "top.bin" comes
    // before the Cyrillic folder whatever order the tree holds.
    const auto discNames = [&] {
        QStringList out;
        for (const TF_Element* e : p.Tree().NavigationManager->GetFolderContentAsElements(p.Root()))
            out << e->UsersName() + (e->OldElement ? QStringLiteral(" (disc)") : QString());
        out.sort();
        return out;
    };
    EXPECT_EQ(discNames(), (QStringList{QStringLiteral("top.bin (disc)"), QStringLiteral("Документы (disc)")}));
    // The root's size includes nested files: 3000 bytes in the folder plus 100 beside it.
    EXPECT_EQ(p.Root()->Size, 3100);
    // Reading the disc is not an edit, so the project must not count as changed.
    EXPECT_FALSE(p.Tree().PrjChanged);
    const TF_Element* docs = p.Tree().FindChildByUsersName(p.Root(), QStringLiteral("Документы"));
    ASSERT_NE(docs, nullptr);
    const TF_Element* report = p.Tree().FindChildByUsersName(docs, QStringLiteral("отчёт.txt"));
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->OldElement);
    EXPECT_EQ(report->Size, 3000);
    // The page's own rows are not sorted by the test: here the folder precedes the file.
    EXPECT_EQ(p.Rows(), (QStringList{QStringLiteral("Документы"), QStringLiteral("top.bin")}));

    // A new file beside them goes with "Очистить"; the disc's files come back.
    ASSERT_TRUE(p.c.AddPathToCompilation(tmp.Write(QStringLiteral("new.txt"), "n"), false));
    ScriptedPrompt prompt;
    // Queued before the call, because ClearCompilation(true) asks its question while it runs.
    prompt.Answer(ModalResult::mrYes);
    p.c.ClearCompilation(true);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, sClearListQuestion + QStringLiteral("\n\r") + sClearAppendNote);
    EXPECT_EQ(discNames(), (QStringList{QStringLiteral("top.bin (disc)"), QStringLiteral("Документы (disc)")}));
    // What the engine read is not left in the burner for the next burn.
    EXPECT_EQ(burner.FileCount(), 0u);
}

} // namespace
