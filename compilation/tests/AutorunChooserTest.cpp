// The autorun-file chooser over a compilation, and an autorun disc burned.

#include "compilation/tests/BurnRoadTestSupport.h"
#include "compilation/widgets/BurnDialogs.h"
#include "compilation/widgets/DlgSelectAutorunCD.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using burntest::ExtractWithBsdtar;
using burntest::HaveReaders;
using burntest::Tree;
using namespace burnroadtest;
using vdrive::MediumKind;

namespace {

// Fills a compilation with one folder that holds a program in a subfolder and a text file, and
// gives the tests a way to find rows by their caption. The chooser works on the page's own
// controller and swaps in its own list while it is open, so the tests reach rows through the
// controller, not through the page. One test drives the form directly, another runs it as a modal
// dialog. The last test leaves the fixture and burns a real autorun disc to a virtual writer.
class AutorunChooser : public ::testing::Test {
protected:
    AutorunChooser()
    {
        src.Write(QStringLiteral("Диск/Программы/setup.exe"), "MZ");
        src.Write(QStringLiteral("Диск/readme.txt"), "r");
        page.c.AddPathToCompilation(src.File(QStringLiteral("Диск")), true);
    }
    // The row that shows Name in the dialog's list.
    int RowOf(const TFileListModel& List, const QString& Name) const
    {
        // Compares what the user would see, not the stored name; -1 means no such row, which as an
        // item index selects nothing.
        for (int r = 0; r < List.Count(); ++r)
            if (page.c.ShowElementCaption(List.Item(r)) == Name)
                return r;
        return -1;
    }
    // Looked up anew at each call, because the controller's list pointer changes when the dialog
    // opens and closes.
    TFileListModel& DialogList() { return *page.c.FileListView; }
    void Open(TFormSelectAutorunCD& Form, const QString& Name)
    {
        DialogList().SetItemIndex(RowOf(DialogList(), Name));
        Form.FilesLVDblClick();
    }

    testing_support::TempFolder src;
    ctltest::Page page{1};
};

TEST_F(AutorunChooser, ChoosingAFolderOpensItAndAFileIsTaken)
{
    {
        // The inner block ends the form's life before the last two checks, which need the
        // controller to have its own list and view back.
        TFormSelectAutorunCD form(page.c);
        form.show();
        ASSERT_NE(page.c.FileListView, &page.list) << "the dialog's own list is shown while it is open";
        EXPECT_EQ(form.PathEdit->text(), QStringLiteral("\\"));
        EXPECT_GE(RowOf(DialogList(), QStringLiteral("Диск")), 0);
        EXPECT_TRUE(form.FilesLV->isColumnHidden(TFileListModel::colKind));
        const QString shots = compilationtest::ScreenshotFolder();
        form.grab().save(shots + QStringLiteral("/select-autorun.png"));

        // Nothing selected: "Выбрать" keeps the dialog open.
        DialogList().SetItemIndex(-1);
        form.ButtonOKAllClick();
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.OkPress);

        // A folder: "Выбрать" opens it and the dialog stays.
        DialogList().SetItemIndex(RowOf(DialogList(), QStringLiteral("Диск")));
        form.ButtonOKAllClick();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.PathEdit->text(), QStringLiteral("\\Диск"));
        EXPECT_GE(RowOf(DialogList(), QStringLiteral("Программы")), 0);

        // A file: a double click chooses it.
        DialogList().SetItemIndex(RowOf(DialogList(), QStringLiteral("readme.txt")));
        // The same call opens a folder but accepts a file: it closes the form with result 1 and
        // fills in the path and the element's id.
        form.FilesLVDblClick();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), 1);
        EXPECT_EQ(form.AutorunTXT, QStringLiteral("\\Диск\\readme.txt"));
        // Found by its path on the disk, so the id is compared with an element that was looked up
        // independently of the dialog.
        const TF_Element* readme = page.c.CompilationTree->FindElementByOriginalFullName(src.File("Диск/readme.txt"));
        ASSERT_TRUE(readme);
        EXPECT_EQ(form.AutorunID, readme->id());
    }
    EXPECT_EQ(page.c.FileListView, &page.list) << "the page's list is the controller's again";
    EXPECT_EQ(page.c.View, &page.view);
}

TEST_F(AutorunChooser, CancelAndTheCloseBoxChooseNothing)
{
    for (const bool escape : {true, false}) {
        QString text = QStringLiteral("unchanged");
        int id = -5;
        // The dialog blocks in its own event loop, so the action must be queued first; it runs
        // once that loop is turning and the modal window exists.
        QTimer::singleShot(0, [escape] {
            QWidget* w = QApplication::activeModalWidget();
            ASSERT_TRUE(w);
            if (escape)
                QTest::keyClick(w, Qt::Key_Escape);
            else
                w->close();
        });
        // A refused dialog must leave both output arguments as they were, hence the odd starting
        // values "unchanged" and -5.
        EXPECT_FALSE(SelectAutorunElementDialog(nullptr, page.c, 1, text, id));
        EXPECT_EQ(text, QStringLiteral("unchanged"));
        EXPECT_EQ(id, -5);
    }
    // "Выбрать" on a file through the dialog's own buttons.
    QString text;
    int id = -1;
    QTimer::singleShot(0, [this] {
        auto* form = qobject_cast<TFormSelectAutorunCD*>(QApplication::activeModalWidget());
        ASSERT_TRUE(form);
        // Two steps inside one dialog: opening the folder replaces the rows, so the index of
        // "readme.txt" can be looked up only after the double click.
        DialogList().SetItemIndex(RowOf(DialogList(), QStringLiteral("Диск")));
        form->FilesLVDblClick();
        DialogList().SetItemIndex(RowOf(DialogList(), QStringLiteral("readme.txt")));
        form->ButtonOKAll->click();
    });
    EXPECT_TRUE(SelectAutorunElementDialog(nullptr, page.c, 1, text, id));
    EXPECT_EQ(text, QStringLiteral("\\Диск\\readme.txt"));
}

// An autorun disc: the chosen program and "Autorun.inf" go on the disc with the compilation.
TEST_F(BurnRoad, AutorunDiscCarriesItsProgramAndAutorunInf)
{
    // The burned image is checked by independent programs; without them the test is skipped
    // instead of failing.
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    Start(1, MediumKind::DvdPlusR);
    src.Write("data/photo.jpg", "jpg");
    Add(src.File("data/photo.jpg"));
    // The program is never added to the compilation; it reaches the disc through this path alone,
    // unlike the photo.
    c().AutorunProgramPath = src.Write("prog/setup.exe", "MZ program");
    // A default answer serves whichever questions come up, so the task is not cancelled at the one
    // about the missing launcher.
    prompt.defaultAnswer = ModalResult::mrYes; // go on without the launcher
    ASSERT_TRUE(StartAndWait()) << Messages().join(" | ").toStdString();
    EXPECT_FALSE(host->WriteFailed) << host->WriteError.toStdString();
    // Reads the files back from a dump of the medium, so the checks see what was burned and not
    // what the compilation intended.
    const Tree disc = ExtractWithBsdtar(DumpMedium(), env.tmp.File("b"));
    EXPECT_EQ(disc.value("photo.jpg"), "jpg");
    EXPECT_EQ(disc.value("setup.exe"), "MZ program");
    // Just the heading is checked: without the launcher its lines are left out, though "setup.exe"
    // itself is still carried.
    EXPECT_TRUE(disc.value("Autorun.inf").startsWith("[autorun]\r\n")) << disc.keys().join(",").toStdString();
    EXPECT_EQ(env.wizard.TempFilesProgress.Position(), 100);
}

} // namespace
