// The main window: its texts, start-up, categories, task availability,
// hand-over handling, menus and the error report.
#include "ShellTestSupport.h"

#include "compilation/PreInterfaceUnit.h"
#include "foundation/AppRegistry.h"
#include "foundation/ZelLocalization.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/Registry.h"
#include "platform/testing/TestSupport.h"
#include "shell/DlgException.h"
#include "shell/Main.h"
#include "shell/SingleInstance.h"

#include <QAction>
#include <QDate>
#include <QDragEnterEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <set>

using namespace shell_testing;

namespace {

// A main window as the tests want it: its start-up services held back.
struct QuietMainForm : TMainForm {
    // The base constructor has already armed both timers, so they are stopped here, before a test
    // runs the event loop and one of them could fire. The test of the timers themselves uses
    // TMainForm directly.
    explicit QuietMainForm(const QStringList& commandLine = {}) : TMainForm(commandLine)
    {
        TimerShowNews->stop();
        TimerCheckUpdates->stop();
    }
};

// A wizard frame with pages for some modes, remembering what it was asked.
struct FakeWizardFrame : IWizardFrame {
    // The modes that ModeHasPage answers yes to. Tests fill it before SetWizardFrame, which is
    // when the window is seen to update its buttons and items.
    std::set<int> modes;
    bool open = false;
    QList<QObject*> shown;
    QStringList projects, archives;
    // Runs inside ShowWizard, so a test can make a task's start throw.
    std::function<void()> onShow;

    bool ModeHasPage(int Mode) const override { return modes.count(Mode) > 0; }
    // The sender is recorded before the hook runs, so a start that throws is still listed.
    void ShowWizard(QObject* Sender) override
    {
        shown << Sender;
        if (onShow)
            onShow();
    }
    void OpenProject(const QString& Path) override { projects << Path; }
    void OpenBackupArchive(const QString& Path) override { archives << Path; }
    void WizardCloser() override {}
    bool WizardOpen() const override { return open; }
    bool CanCloseWithTask() override { return true; }
    void FreeWizard() override {}
    // The answer of SaveProjectRequest: false stands for a user who keeps the open task, and then
    // the window must not start another.
    bool saveAnswer = true;
    int saveAsked = 0, openClicks = 0;
    bool SaveProjectRequest() override
    {
        ++saveAsked;
        return saveAnswer;
    }
    void OpenProjectClick() override { ++openClicks; }
    bool takesDrops = false;
    QStringList dropped;
    bool TakesDrops() const override { return takesDrops; }
    void DropFiles(const QStringList& Paths) override { dropped << Paths; }
};

QString ButtonText(QToolButton* button)
{
    return button->text();
}

TEST(MainForm, ShowsTheProductTheCategoriesAndTheirTaskButtons)
{
    ClearAppSettings(); // no placement kept by an earlier window
    testing_support::RecordingLauncher launcher;
    QuietMainForm form;
    EXPECT_EQ(form.objectName(), QStringLiteral("MainForm"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Велмора"));
    // Shown first, so that the layout has given the widgets their real sizes before they are
    // measured.
    form.show();
    // The client area below the menu holds at least what the pages are laid out for.
    EXPECT_GE(form.centralWidget()->width(), 956);
    EXPECT_GE(form.centralWidget()->height(), 697);

    const struct {
        const char* item;
        const char* title;
        const char* hint;
        // Pointers to members, so the table names the buttons without a window; form.*member below
        // fetches the actual button.
        std::vector<std::pair<QToolButton * TMainForm::*, const char*>> buttons;
    } categories[] = {
        {"Записать данные на диск",
         "Записать данные на диск",
         "Вы можете записать любые файлы и папки на диск (документы, программы, архивы)",
         {{&TMainForm::ButtonBurnData, "Новый диск с данными\n"},
          {&TMainForm::ButtonBurnAuto, "Диск с автозапуском\n"},
          {&TMainForm::ButtonReburnData, "Дозаписать диск\n"}}},
        {"Записать музыку на диск",
         "Записать музыку на диск",
         "Вы можете записать любую музыку на диск, например, для автомагнитолы",
         {{&TMainForm::ButtonBurnMP3, "Создать MP3/WMA\nдиск"},
          {&TMainForm::ButtonBurnMusicFiles, "Копировать музыку\nна диск"}}},
        {"Записать видео на диск",
         "Записать видео на диск",
         "Создание видео-дисков для просмотра на любых DVD и Blu-ray плеерах",
         {{&TMainForm::ButtonBurnDVD, "DVD-видео диск\nс нуля"},
          {&TMainForm::ButtonBurnDVDFolders, "DVD-видео диск\nиз папки"},
          {&TMainForm::ButtonBurnBR, "Blu-ray видео\nиз папки"}}},
        {"Копирование и очистка",
         "Копирование и очистка",
         "Полная очистка дисков (для CD-RW, DVD-RW) и копирование любых дисков",
         {{&TMainForm::ButtonClearCD, "Стереть\nдиск"}, {&TMainForm::BtnDiscCopy, "Копировать\nдиск"}}},
        {"Работать с образами",
         "Работать с образами",
         "Выберите, что Вы хотите сделать...",
         {{&TMainForm::ButtonBurnISO, "Записать образ\nдиска"},
          {&TMainForm::ButtonCreateISO, "Создать образ\nиз файлов"}}},
        {"Риппинг дисков",
         "Риппинг дисков",
         "Сохранение видео и музыки с дисков на компьютер",
         {{&TMainForm::ButtonRippingDVD, "Риппинг DVD-видео\n"},
          {&TMainForm::ButtonRippingAudio, "Риппинг Audio CD\n"}}},
        {"Резервное копирование",
         "Резервное копирование данных",
         "Автоматическое резервное копирование Ваших данных на диски",
         {{&TMainForm::BtnStartHolvane, "Резервное\nкопирование"},
          {&TMainForm::BtnStartDataRestore, "Восстановление\nфайлов"}}},
    };
    // Both counts are asserted because the loop uses one index for the list row, the page, the
    // title and the hint. A missing page would otherwise be read out of range.
    ASSERT_EQ(form.ListBoxCategory->count(), 7);
    ASSERT_EQ(form.PageControl->count(), 7);
    for (int i = 0; i < 7; ++i) {
        const auto& c = categories[i];
        EXPECT_EQ(form.ListBoxCategory->item(i)->text(), QString::fromUtf8(c.item));
        // Checked apart from the list text because the two may differ: the last category is longer
        // in its title than in the list.
        EXPECT_EQ(form.PageTitles[i]->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(form.PageHints[i]->text(), QString::fromUtf8(c.hint));
        for (const auto& [member, caption] : c.buttons) {
            QToolButton* button = form.*member;
            EXPECT_EQ(ButtonText(button), QString::fromUtf8(caption));
            EXPECT_EQ(button->size(), QSize(193, 208));
            // The button may sit in nested containers, so any depth below page i is accepted; a
            // button on another category's page fails.
            EXPECT_TRUE(form.PageControl->widget(i)->isAncestorOf(button)) << caption;
        }
    }
    EXPECT_EQ(form.ListBoxCategory->sizeHintForRow(0), 48);
    // The other-programs button has no entries in this build.
    EXPECT_TRUE(form.BtnNewApps->isHidden());
    EXPECT_EQ(form.PanelWait->size(), QSize(426, 90));
    EXPECT_TRUE(form.PanelWait->isHidden());
}

TEST(MainForm, MenusHoldTheItemsInOrder)
{
    testing_support::RecordingLauncher launcher;
    QuietMainForm form;
    // Every menu, its items in order ("-" a separator, ">" a submenu's items).
    const QStringList expected = {
        "Файл: Открыть проект | - | Стереть диск | Копировать диск | - | Выход",
        "Запись: Новый диск с данными > Записать данные на диск, Диск с автозапуском, Дозаписать диск | - | "
        "Записать музыку на диск > Создать AudioCD, Создать MP3/WMA диск, Копировать музыку на диск | - | "
        "Записать видео на диск > DVD-видео с нуля, DVD-видео из папки, Blu-ray видео из папки",
        "Образы: Записать образ диска | Создать образ с диска | Создать образ из файлов",
        "Риппинг: Риппинг DVD-видео | Риппинг Audio CD",
        "Резервное копирование: Резервное копирование | Восстановление файлов | - | Настройки резервного копирования",
        "Справка: Онлайн учебник | Сайт программы | - | Техническая поддержка | Предложить новую функцию | "
        "Проверить обновления | - | О программе...",
    };
    QStringList menus;
    // Each entry of the menu bar must have a menu, as the inner loop uses it without a test.
    for (QAction* top : form.menuBar()->actions()) {
        QStringList items;
        for (QAction* a : top->menu()->actions()) {
            // Separators are sorted out first, then submenus, and what remains is a plain item.
            // Submenus are followed one level down.
            if (a->isSeparator()) {
                items << QStringLiteral("-");
            } else if (a->menu()) {
                QStringList sub;
                for (QAction* s : a->menu()->actions())
                    sub << s->text();
                items << a->text() + QStringLiteral(" > ") + sub.join(QStringLiteral(", "));
            } else {
                items << a->text();
            }
        }
        menus << top->text() + QStringLiteral(": ") + items.join(QStringLiteral(" | "));
    }
    // The whole list is compared at once, so a moved, renamed or added item fails even if all the
    // others are right.
    EXPECT_EQ(menus, expected);
    EXPECT_EQ(form.MI_OpenProject->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    // Visibility is checked separately, because the walk above lists hidden items like the others.
    EXPECT_FALSE(form.MI_CreateISODisk->isVisible());
    // These are looked up by object name, not by member, so a change of the name alone already
    // fails.
    for (const char* name :
         {"MI_OpenProject", "MI_DISK_NEW_DATA", "N27", "MI_WriteMusic", "Cj1", "Blueray1", "MI_CreateISO_fromFiles",
          "MI_RipAudioCD", "MI_BackData_Setting", "MainMenuItemUpdates", "N13"})
        EXPECT_NE(form.findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;
}

TEST(MainForm, HelpItemsOpenTheProductsPages)
{
    testing_support::RecordingLauncher launcher;
    testing_support::ScriptedModals modals;
    QuietMainForm form;
    // Two items lead to the support page. The launcher records the address instead of opening it,
    // so no browser is needed.
    const std::pair<QAction*, QString> links[] = {
        {form.N20, sProductSite + QStringLiteral("/tutorial.html")},
        {form.N17, sProductSite + QStringLiteral("/")},
        {form.N19, sProductSite + QStringLiteral("/support.html")},
        {form.G1, sProductSite + QStringLiteral("/support.html")},
    };
    for (const auto& [action, url] : links) {
        // Emptied before each item, so the one entry found afterwards comes from this item.
        launcher.opened.clear();
        action->trigger();
        ASSERT_EQ(launcher.opened.size(), 1) << action->text().toStdString();
        EXPECT_EQ(launcher.opened.first().toString(), url);
    }
    form.N13->trigger();
    form.MainMenuItemUpdates->trigger();
    // Both dialogs run through the scripted modals, which note their object names in the order of
    // opening.
    EXPECT_EQ(modals.shown, (QStringList{"AboutQRT", "FormUpdate"}));
}

TEST(MainForm, TheFirstStartOpensTheWelcomePageOnce)
{
    // The first start is recognised from the stored settings, so they have to be emptied before
    // the first window is made.
    ClearAppSettings();
    testing_support::RecordingLauncher launcher;
    // Each round makes and destroys its own window; only the stored settings carry over from the
    // first to the second.
    for (int start = 0; start < 2; ++start) {
        QuietMainForm form;
        EXPECT_EQ(form.IsFirstRun, start == 0);
        form.show();
        // Showing the window has already run the first activation, which clears this flag. The
        // direct call below must then find nothing left to do.
        EXPECT_FALSE(form.FirstActivate);
        form.FormActivate(); // a later activation does nothing
    }
    // One page over both starts and all activations: the second start has to see the FirstRun
    // value written by the first.
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(launcher.opened.first().toString(), sProductSite + QStringLiteral("/welcome.html"));
    TRegistry registry;
    ASSERT_TRUE(OpenAppRegistryKey(&registry));
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("FirstRun")), 1);
}

TEST(MainForm, ThePlacementComesBackNextTime)
{
    ClearAppSettings();
    testing_support::RecordingLauncher launcher;
    {
        // The window is destroyed at the end of the block, and by then its placement has to be
        // stored for the next one.
        QuietMainForm form;
        form.show();
        EXPECT_FALSE(form.isMaximized()) << "nothing kept yet: centred at its own size";
        form.showMaximized();
    }
    {
        QuietMainForm form;
        // Checked before the window is shown, so the state comes from the stored placement.
        EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
        form.showNormal();
        form.setWindowState(Qt::WindowNoState);
        // Set after the return to the normal state, so that position and size belong to the normal
        // window and not to a maximized one.
        form.setGeometry(QRect(QPoint(12, 34), form.size()));
    }
    TRegistry registry;
    ASSERT_TRUE(OpenAppRegistryKey(&registry));
    // State 0 is the normal window left by the second block; it has replaced the maximized state
    // stored by the first.
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("MainForm_Form_WS")), 0);
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("MainForm_Form_L")), 12);
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("MainForm_Form_T")), 34);
    // Only a lower limit, as the test kept the window's own size and moved just its corner.
    EXPECT_GE(registry.ReadInteger(QStringLiteral("MainForm_Form_W")), 956);
}

TEST(MainForm, NeverGetsSmallerThanItsMinimumWhoeverAsks)
{
    ClearAppSettings();
    testing_support::RecordingLauncher launcher;
    QuietMainForm form;
    form.show();
    // The least size of the whole window. A request below it in one direction must be corrected in
    // that direction: 700 by 900 has to end at least 972 wide.
    const QSize minimum(972, 735);
    EXPECT_EQ(form.size(), minimum) << "it starts at its minimum";
    const struct {
        const char* who;
        QSize asked;
        bool fromOutside; // the window system, as a desktop without a window manager does
    } cases[] = {
        {"the program", {640, 480}, false},
        {"the window system", {640, 480}, true},
        {"the window system", {200, 150}, true},
        {"the window system, width only", {700, 900}, true},
        {"the window system, height only", {1100, 500}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        // Starts each case from a larger size, so every request really shrinks the window instead
        // of asking for a size it already has.
        form.resize(1200, 900);
        if (c.fromOutside)
            form.windowHandle()->resize(c.asked);
        else
            form.resize(c.asked);
        // Lets the resize events arrive and the window answer them before anything is measured.
        QCoreApplication::processEvents();
        // The widget and its native window keep separate sizes, so both are checked; correcting
        // only one would leave the contents cut off or the frame too small.
        EXPECT_GE(form.width(), minimum.width()) << c.asked.width();
        EXPECT_GE(form.height(), minimum.height()) << c.asked.height();
        EXPECT_GE(form.windowHandle()->width(), minimum.width());
        EXPECT_GE(form.windowHandle()->height(), minimum.height());
    }
    EXPECT_EQ(form.windowHandle()->minimumSize(), minimum) << "the hint a window manager honours";
}

TEST(MainForm, StartUpTimersAreArmedAndNamed)
{
    testing_support::RecordingLauncher launcher;
    // The plain class is used here because QuietMainForm would already have stopped the two timers
    // under test.
    TMainForm form;
    EXPECT_TRUE(form.TimerShowNews->isActive());
    EXPECT_TRUE(form.TimerCheckUpdates->isActive());
    for (QTimer* timer :
         {form.TimerListLineChange, form.TimerOpenProject, form.TimerOpenHolvane, form.TimerWizardCloser}) {
        // These four wait for something to happen first, such as a document to open or the mouse
        // moving over the list. Being single shot, each start fires once.
        EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
        EXPECT_TRUE(timer->isSingleShot());
    }
    for (const char* name : {"TimerListLineChange", "TimerShowNews", "TimerCheckUpdates", "TimerOpenProject",
                             "TimerOpenHolvane", "TimerWizardCloser"})
        EXPECT_NE(form.findChild<QTimer*>(QString::fromLatin1(name)), nullptr) << name;
    form.TimerShowNews->stop();
    form.TimerCheckUpdates->stop();
}

TEST(MainForm, TheCommandLineDocumentIsOpenedByItsKind)
{
    testing_support::RecordingLauncher launcher;
    testing_support::TempFolder folder;
    // The ending decides the kind, in any case of letters: 0 for a project, 1 for a backup
    // archive, -1 for the rest. A missing file still has its kind but arms no timer, and the bare
    // name "vlp" has no ending and gives -1.
    const struct {
        const char* name;
        bool exists;
        int type;
        bool project, archive;
    } cases[] = {
        {"a.vlp", true, 0, true, false},     {"B.VLP", true, 0, true, false},   {"c.Holvane", true, 1, false, true},
        {"d.HOLVANE", true, 1, false, true}, {"e.iso", true, -1, false, false}, {"missing.vlp", false, 0, false, false},
        {"vlp", true, -1, false, false},
    };
    for (const auto& c : cases) {
        // Write creates the file, while File only gives its path, which is how the missing
        // document is made.
        const QString path =
            c.exists ? folder.Write(QString::fromLatin1(c.name), "x") : folder.File(QString::fromLatin1(c.name));
        QuietMainForm form({path});
        // Called directly, so the window need not be shown. The document is not opened here; a
        // timer is armed that does it later.
        form.FormActivate();
        // The path is kept even for a document that will not be opened.
        EXPECT_EQ(form.PathLoad, path);
        EXPECT_EQ(form.LoadType(), c.type) << c.name;
        EXPECT_EQ(form.TimerOpenProject->isActive(), c.project) << c.name;
        EXPECT_EQ(form.TimerOpenHolvane->isActive(), c.archive) << c.name;
    }
}

// A hand-over while a task is open leaves the task as it is and tells the
// user which document was not opened; one the window would not have opened
// anyway (no such file, an unknown kind) is passed over in silence.
TEST(MainForm, AHandOverWhileATaskIsOpenIsNamedAndLeavesTheTask)
{
    testing_support::RecordingLauncher launcher;
    testing_support::ScriptedPrompt prompt;
    testing_support::TempFolder folder;
    const QString project = folder.Write(QStringLiteral("мой проект.vlp"), "x");
    const QString archive = folder.Write(QStringLiteral("Backup 1-2-2026.Holvane"), "x");
    const QString backup = folder.File(QStringLiteral("BackUpData.vlp"));
    {
        // A real backup project is saved because its ending is the same .vlp as the plain
        // project's. Only its contents can lead to the other message.
        TTreeFSCDManager tree(14);
        int kind = 1, disc = 0;
        QString days = QStringLiteral("3");
        bool once = true;
        ASSERT_TRUE(tree.SaveHolvaneProject(backup, kind, days, disc, once));
    }
    const QString tail = QStringLiteral("\n\nЗавершите или закройте текущее задание и ");
    const struct {
        const char* what;
        QString path;
        QString message; // empty: none
    } cases[] = {
        {"project", project,
         QStringLiteral("Проект не открыт, так как в программе уже открыто задание.\n\nФайл проекта: ") + project +
             tail + QStringLiteral("откройте проект снова.")},
        {"the agent's backup", backup,
         QStringLiteral("Резервное копирование не запущено, так как в программе уже открыто задание.\n\n"
                        "Проект резервного копирования: ") +
             backup + tail + QStringLiteral("запустите резервное копирование снова.")},
        {"backup archive", archive,
         QStringLiteral("Резервная копия не открыта для восстановления, так как в программе уже открыто задание."
                        "\n\nФайл резервной копии: ") +
             archive + tail + QStringLiteral("откройте файл снова.")},
        {"no such file", folder.File(QStringLiteral("нет.vlp")), QString()},
        {"unknown kind", folder.Write(QStringLiteral("a.iso"), "x"), QString()},
    };
    // Declared before the window, so it is destroyed after it.
    FakeWizardFrame host; // outlives the window that uses it
    QuietMainForm form;
    form.SetWizardFrame(&host);

    // A burn task is open (put back as "none" whatever happens below).
    struct RestoreType {
        ~RestoreType() { PreInterface().ProjectType = -1; }
    } restoreType;
    // ProjectType is 0 while this task is open and -1 when there is none. It lives outside the
    // window, so a value left behind would reach later tests.
    PreInterface().ProjectType = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.asked.clear();
        // The handler is called as if another instance had sent the message: a fixed prefix
        // followed by the path.
        form.WMCopyData(kCopyDataStartProject, CopyDataBytes(QStringLiteral("STARTPROJ:::") + c.path));
        EXPECT_TRUE(prompt.asked.empty()) << "told after the sender has its answer";
        // The message is queued and shown only when the event loop runs, so the sender isn't kept
        // waiting until the user has answered.
        QCoreApplication::processEvents();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(prompt.asked.empty());
        } else {
            EXPECT_EQ(prompt.asked.size(), 1u);
            // The check above lets the test go on after a failure, so an empty list is handled
            // here before its front is read.
            EXPECT_EQ(prompt.asked.empty() ? QString() : prompt.asked.front().text, c.message);
            EXPECT_EQ(prompt.asked.empty() ? QString() : prompt.asked.front().caption, sAttention);
        }
        // A refused document leaves nothing behind, neither a path nor a running timer, so it
        // can't open by itself once the task has ended.
        EXPECT_TRUE(form.PathLoad.isEmpty());
        EXPECT_FALSE(form.TimerOpenProject->isActive());
        EXPECT_FALSE(form.TimerOpenHolvane->isActive());
        EXPECT_EQ(PreInterface().ProjectType, 0) << "the task stays";
    }

    PreInterface().ProjectType = -1;
    prompt.asked.clear();
    // The same archive was refused in the loop; with the task gone it is accepted, which shows
    // that only the open task stood in the way.
    form.WMCopyData(kCopyDataStartProject, CopyDataBytes(QStringLiteral("STARTPROJ:::") + archive));
    EXPECT_EQ(form.PathLoad, archive);
    ASSERT_TRUE(form.TimerOpenHolvane->isActive());
    // The open timer hands the document to the wizard frame.
    EXPECT_TRUE(WaitFor([&] { return !host.archives.isEmpty(); }));
    EXPECT_EQ(host.archives, QStringList{archive});
    EXPECT_TRUE(prompt.asked.empty());
    form.SetWizardFrame(nullptr);
}

TEST(MainForm, TheCategoryFollowsTheMouseAfterItRests)
{
    testing_support::RecordingLauncher launcher;
    QuietMainForm form;
    form.ListBoxCategoryHover(3);
    // The list row moves at once, while the page waits for the timer, so crossing the list doesn't
    // flick through the pages.
    EXPECT_EQ(form.ListBoxCategory->currentRow(), 3);
    EXPECT_EQ(form.PageControl->currentIndex(), 0) << "the page waits for the mouse to rest";
    EXPECT_TRUE(form.TimerListLineChange->isActive());
    EXPECT_TRUE(WaitFor([&] { return form.PageControl->currentIndex() == 3; }));

    form.ListBoxCategoryHover(5);
    // -1 means that the mouse is over no row. The pending change to 5 is dropped and the row
    // returns to 3, the page still showing.
    form.ListBoxCategoryHover(-1); // left the list before the page followed
    EXPECT_FALSE(form.TimerListLineChange->isActive());
    EXPECT_EQ(form.ListBoxCategory->currentRow(), 3);
    EXPECT_EQ(form.PageControl->currentIndex(), 3);

    // A click shows the page at once.
    form.ListBoxCategory->setCurrentRow(6);
    EXPECT_EQ(form.PageControl->currentIndex(), 6);
    // The list carries the category in its Tag property too, and it must agree with the page.
    EXPECT_EQ(form.ListBoxCategory->property("Tag").toInt(), 6);
}

TEST(MainForm, TasksAreOfferedOnlyWhenTheirPageOrDialogIsThere)
{
    testing_support::RecordingLauncher launcher;
    QuietMainForm form;
    const QList<QToolButton*> tasks = {
        form.ButtonBurnData,       form.ButtonBurnAuto,     form.ButtonReburnData,     form.ButtonBurnMP3,
        form.ButtonBurnMusicFiles, form.ButtonBurnDVD,      form.ButtonBurnDVDFolders, form.ButtonBurnBR,
        form.ButtonClearCD,        form.BtnDiscCopy,        form.ButtonBurnISO,        form.ButtonCreateISO,
        form.ButtonRippingDVD,     form.ButtonRippingAudio, form.BtnStartHolvane,      form.BtnStartDataRestore};
    // Without a wizard frame or a dialog opener nothing can be started, so all the buttons begin
    // disabled.
    for (QToolButton* button : tasks)
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    for (QAction* item : {form.MI_OpenProject, form.MI_DISK_NEW_DATA, form.MI_CleanDisk, form.MI_BackData_Setting,
                          form.MI_WriteISO, form.AudioCD1})
        EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();

    // The wizard frame offers the data disc and the image burn.
    FakeWizardFrame host;
    // Filled before the frame is attached, so that the window finds both modes when it asks.
    host.modes = {0, 9};
    form.SetWizardFrame(&host);
    EXPECT_TRUE(form.ButtonBurnData->isEnabled());
    EXPECT_TRUE(form.ButtonBurnISO->isEnabled());
    EXPECT_FALSE(form.ButtonBurnAuto->isEnabled());
    // A submenu is enabled as soon as one of its items is: the data item has mode 0, although the
    // autorun item beside it stays off.
    EXPECT_TRUE(form.MI_DISK_NEW_DATA->isEnabled());
    EXPECT_TRUE(form.MI_WriteData->isEnabled());
    EXPECT_FALSE(form.N27->isEnabled());
    EXPECT_FALSE(form.MI_WriteMusic->isEnabled()) << "a submenu with nothing to start";

    // A button and its item start the same task, the button being the sender.
    QTest::mouseClick(form.ButtonBurnData, Qt::LeftButton);
    form.MI_WriteData->trigger();
    form.MI_WriteISO->trigger();
    // The first two entries are the same button, once clicked and once named by its menu item, so
    // the frame can't tell the two ways apart.
    EXPECT_EQ(host.shown, (QList<QObject*>{form.ButtonBurnData, form.ButtonBurnData, form.ButtonBurnISO}));
    // A task item asks first whether the open task may be left.
    EXPECT_EQ(host.saveAsked, 2);
    host.saveAnswer = false;
    form.MI_WriteData->trigger();
    EXPECT_EQ(host.shown.size(), 3) << "kept the open task";
    form.MI_OpenProject->trigger();
    // The frame still answers no to leaving the task, yet the click is passed on, so this item
    // doesn't depend on that answer in the window.
    EXPECT_EQ(host.openClicks, 1);
    EXPECT_EQ(form.TaskMode(form.MI_RipAudioCD), 11);
    EXPECT_EQ(form.TaskMode(form.BtnStartDataRestore), 15);
    // A button that opens a dialog instead of a wizard page has no mode, which is reported as -1.
    EXPECT_EQ(form.TaskMode(form.ButtonClearCD), -1);

    // While a burn runs the task items are off; afterwards only the offered ones return.
    form.MainItemRENABLE(false);
    EXPECT_FALSE(form.MI_DISK_NEW_DATA->isEnabled());
    EXPECT_FALSE(form.MI_WriteISO->isEnabled());
    EXPECT_FALSE(form.MI_OpenProject->isEnabled());
    form.MainItemRENABLE(true);
    EXPECT_TRUE(form.MI_DISK_NEW_DATA->isEnabled());
    EXPECT_TRUE(form.MI_OpenProject->isEnabled());
    EXPECT_FALSE(form.MI_RipDVD->isEnabled());

    // A dialog opener brings its button and item.
    QList<QWidget*> owners;
    // The opener is static and belongs to no window, yet the living window has to enable its
    // button and item at once.
    TMainForm::SetDialogOpener(TMainDialog::EraseDisc, [&](QWidget* owner) { owners << owner; });
    EXPECT_TRUE(form.ButtonClearCD->isEnabled());
    EXPECT_TRUE(form.MI_CleanDisk->isEnabled());
    EXPECT_FALSE(form.MI_CopyDisk->isEnabled());
    QTest::mouseClick(form.ButtonClearCD, Qt::LeftButton);
    form.MI_CleanDisk->trigger();
    // The button and the menu item both pass the window itself as the owner of the dialog.
    EXPECT_EQ(owners, (QList<QWidget*>{&form, &form}));
    // The opener refers to the local list and would outlive it, so it is taken out again. That
    // also shows that the button goes off without it.
    TMainForm::SetDialogOpener(TMainDialog::EraseDisc, nullptr);
    EXPECT_FALSE(form.ButtonClearCD->isEnabled());
    // The frame was declared after the window and is destroyed first, so it is detached before the
    // test ends.
    form.SetWizardFrame(nullptr);
}

TEST(MainForm, AnExceptionInAHandlerIsReportedAndTheProgramRunsOn)
{
    testing_support::RecordingLauncher launcher;
    testing_support::ScriptedModals modals;
    QuietMainForm form;
    FakeWizardFrame host;
    host.modes = {0};
    int calls = 0;
    // Only the first start throws; the second gets through and so proves that the window still
    // works.
    host.onShow = [&] {
        if (++calls == 1)
            throw Exception(QStringLiteral("Список задач пуст"), QStringLiteral("EListError"));
    };
    form.SetWizardFrame(&host);
    TApplication* app = TApplication::Instance();
    ASSERT_NE(app, nullptr);
    // Routes exceptions from event handlers to this window. It holds a reference to a local object
    // and so has to be cleared before the test returns.
    app->OnException = [&form](const TApplication::TExceptionInfo& e) { form.ApplicationEventsException(e); };
    // A program-wide switch, turned on so that the report also reaches the log file read near the
    // end, and put back afterwards.
    const bool logWas = DebugLogEnabled;
    DebugLogEnabled = true;
    form.show();
    // Qt reports a focused widget only in the active window, so the checks on the control line
    // need this window to be active.
    QApplication::setActiveWindow(&form);

    QStringList report;
    // The text is copied out here, while the dialog exists, and checked later. The cast throws if
    // another kind of dialog comes up.
    modals.Add([&](QDialog& dialog) {
        auto& error = dynamic_cast<TFormException&>(dialog);
        report = error.MemoException->toPlainText().split(QLatin1Char('\n'));
        EXPECT_EQ(error.windowTitle(), QStringLiteral("Обнаружена ошибка"));
        return int(ModalResult::mrCancel);
    });
    // With the focus cleared the report must leave out its control line; the second report below
    // covers the other case.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    QTest::mouseClick(form.ButtonBurnData, Qt::LeftButton);
    // The exception was caught and reported inside the click, so the dialog is already listed when
    // mouseClick returns.
    ASSERT_EQ(modals.shown, QStringList{"FormException"});
    // The lines below read the entries 0 to 5, so the test stops here if the report is shorter.
    ASSERT_GE(report.size(), 6);
    EXPECT_EQ(report[0], QStringLiteral("App: Велмора"));
    EXPECT_EQ(report[1], QStringLiteral("Ver: 2.0"));
    EXPECT_TRUE(report[2].startsWith(QStringLiteral("Screen: "))) << report[2].toStdString();
    EXPECT_EQ(report[3], QStringLiteral("Class: EListError"));
    EXPECT_EQ(report[4], QStringLiteral("Message: Список задач пуст"));
    EXPECT_TRUE(report[5].startsWith(QStringLiteral("Cursor: "))) << report[5].toStdString();
    for (const QString& line : report)
        EXPECT_FALSE(line.startsWith(QStringLiteral("Control: "))) << "nothing had the focus";
    // Checked as the last line and not by number, since the optional control line moves what
    // follows it.
    EXPECT_EQ(report.last(), QStringLiteral("Form: MainForm"));

    // The program runs on: the next click reaches its handler.
    QTest::mouseClick(form.ButtonBurnData, Qt::LeftButton);
    // Two calls: the one that threw and this one. The window still handles input after the report.
    EXPECT_EQ(calls, 2);

    // With a focused control the report names it.
    form.ListBoxCategory->setFocus();
    // Built directly and never shown: LoadException fills in the text, so the focus stays on the
    // list.
    TFormException withFocus(&form);
    withFocus.LoadException({QStringLiteral("E"), QStringLiteral("m")}, &form);
    EXPECT_TRUE(
        withFocus.MemoException->toPlainText().contains(QStringLiteral("Control: ListBoxCategory: QListWidget")));

    // The log has one file per day, so its name is formed from today's date in the same way the
    // program forms it.
    QFile log(GetLogFolder() + QStringLiteral("_log_") + FormatLogDate(QDate::currentDate()) + QStringLiteral(".txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("EXCEPT"));
    DebugLogEnabled = logWas;
    app->OnException = nullptr;
    form.SetWizardFrame(nullptr);
}

TEST(MainForm, DroppedFilesGoToATaskThatTakesThem)
{
    testing_support::RecordingLauncher launcher;
    QuietMainForm form;
    FakeWizardFrame host;
    form.SetWizardFrame(&host);
    QMimeData data;
    // Two local files around a web address: the files have to arrive as plain paths in their
    // order, and the address has to be left out.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/u/Фото 1.jpg")),
                  QUrl(QStringLiteral("https://x.example/a")), QUrl::fromLocalFile(QStringLiteral("/home/u/Папка"))});
    for (const bool takes : {false, true}) {
        host.takesDrops = takes;
        // The enter event decides whether the system offers the drop at all, so it may be accepted
        // only while the task takes files.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        EXPECT_EQ(enter.isAccepted(), takes);
        // Sent even after the enter event was refused, so the drop has to check for itself whether
        // the task takes files.
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &drop);
    }
    // Covers both rounds: had the refusing round passed anything on, the list would hold more than
    // these two.
    EXPECT_EQ(host.dropped, (QStringList{"/home/u/Фото 1.jpg", "/home/u/Папка"}));
    form.SetWizardFrame(nullptr);
}

TEST(MainForm, ExitClosesTheWindowWithoutATask)
{
    testing_support::RecordingLauncher launcher;
    QuietMainForm form;
    form.show();
    // No wizard frame is attached, so there is no task to ask about and the window closes at once.
    form.MI_Exit->trigger();
    EXPECT_FALSE(form.isVisible());
}

TEST(MainForm, TheWaitPanelStandsInTheMiddle)
{
    testing_support::RecordingLauncher launcher;
    QuietMainForm form;
    form.PositionPanelWait();
    const QWidget* parent = form.PanelWait->parentWidget();
    // Half the parent minus half the panel: in a parent 956 wide the panel starts at 478 - 213 =
    // 265.
    EXPECT_EQ(form.PanelWait->x(), parent->width() / 2 - 426 / 2);
    EXPECT_EQ(form.PanelWait->y(), parent->height() / 2 - 90 / 2);
}

TEST(MainForm, OtherProgramsComeFromTheBuildSetting)
{
    // Entries are split at ";" and caption and address at "|". Spaces around both parts are
    // dropped, as in the second entry. The other three fall out: one has a plain http address, one
    // no caption and one no address.
    const auto entries = ParseNewApps(QStringLiteral(
        "Фоторедактор|https://a.example/photo; Видео | https://a.example/video ;bad|http://x;|https://y;z"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Caption, QStringLiteral("Фоторедактор"));
    EXPECT_EQ(entries[0].Url, QStringLiteral("https://a.example/photo"));
    EXPECT_EQ(entries[1].Caption, QStringLiteral("Видео"));
    // An empty setting gives an empty list and not one blank entry.
    EXPECT_TRUE(ParseNewApps(QString()).isEmpty());
}

} // namespace
