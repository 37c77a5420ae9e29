// The rip-source chooser: which source it answers, when "Продолжить" may
// close it, and what the wizard's controller takes from it.
#include "WizardTestSupport.h"

#include "ShellTestSupport.h"
#include "compilation/WizardBurnState.h"
#include "shell/DlgSelectDeviceAndFolder.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

using namespace wizardtest;
using shell_testing::SaveScreenshot;
using vdrive::MediumKind;

namespace {

// The chooser over two drive entries, shown as the program shows it.
struct Chooser {
    testing_support::ScriptedPrompt prompt;
    testing_support::TempFolder folder;
    TCompilationController controller;
    TComboState drives;
    // Declared after the controller and the drive list it is tied to, so it is destroyed before
    // them.
    TFormSelectDeviceAndFolder form{controller};

    // Selected is the index of the drive entry, and -1 stands for no entry selected.
    explicit Chooser(int Selected = 0)
    {
        drives.SetItems({QStringLiteral("Drive /dev/sr0: (Writer 0)"), QStringLiteral("Drive /dev/sr1: (Writer 1)")});
        drives.SetItemIndex(Selected);
        form.BindDevices(&drives);
        form.show();
    }
    // Whether the dialog closed with Result after Press, or stayed open.
    int Press(QPushButton* Button)
    {
        // Clears the result of an earlier press. Visibility decides the answer, because a refused
        // press leaves the window up and -1 is then returned.
        form.setResult(-1);
        Button->click();
        return form.isVisible() ? -1 : form.result();
    }
};

TEST(RipSourceChooser, PickingAFolderSwitchesToItAndTheDriveBoxSwitchesBack)
{
    Chooser c;
    EXPECT_EQ(c.form.windowTitle(), QStringLiteral("Велмора"));
    EXPECT_TRUE(c.form.DeviceRB->isChecked());
    EXPECT_TRUE(c.form.DeviceCB->isEnabled());
    EXPECT_FALSE(c.form.FolderEdit->isEnabled());
    EXPECT_EQ(c.form.FolderEdit->placeholderText(), QStringLiteral("[Не выбрано]"));

    // A cancelled folder choice changes nothing.
    c.form.FolderButton->click();
    EXPECT_TRUE(c.form.DeviceRB->isChecked());
    EXPECT_TRUE(c.form.FolderEdit->text().isEmpty());

    // The click above had no answer queued, which counts as a cancelled choice; from here the next
    // folder prompt gets this path.
    c.prompt.AnswerFolder(c.folder.Path());
    c.form.FolderButton->click();
    // The box shows the picked path with a slash added, so /tmp/x appears as /tmp/x/.
    EXPECT_EQ(c.form.FolderEdit->text(), c.folder.Path() + u'/');
    EXPECT_TRUE(c.form.FolderRB->isChecked());
    EXPECT_FALSE(c.form.DeviceRB->isChecked());
    EXPECT_TRUE(c.form.FolderEdit->isEnabled());
    EXPECT_FALSE(c.form.DeviceCB->isEnabled());

    // The handler is called directly; the drive box itself is disabled at this point, as the check
    // above shows.
    c.form.DeviceCBChange();
    EXPECT_TRUE(c.form.DeviceRB->isChecked());
    EXPECT_FALSE(c.form.FolderRB->isChecked());
    EXPECT_TRUE(c.form.DeviceCB->isEnabled());
    EXPECT_FALSE(c.form.FolderEdit->isEnabled());

    // A double click on the folder box picks a folder too.
    c.form.FolderRB->click();
    // A second folder, different from the first, so the changed text proves that the double click
    // made a new choice.
    const QString other = c.folder.File(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    c.prompt.AnswerFolder(other);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Delivery is synchronous and the event stays owned by the test, so it can live on the stack
    // and the text can be checked right after.
    QCoreApplication::sendEvent(c.form.FolderEdit, &twice);
    EXPECT_EQ(c.form.FolderEdit->text(), other + u'/');

    // The radio buttons themselves.
    c.form.FolderRB->click();
    EXPECT_FALSE(c.form.DeviceRB->isChecked());
    EXPECT_FALSE(c.form.DeviceCB->isEnabled());
    c.form.DeviceRB->click();
    EXPECT_FALSE(c.form.FolderRB->isChecked());
    EXPECT_FALSE(c.form.FolderEdit->isEnabled());
}

TEST(RipSourceChooser, ContinueClosesOnlyOnAUsableChoiceAndCancelAlways)
{
    enum Folder { None, Vanished, Existing };
    // Continue answers 6 for a drive and 10 for a folder, so the caller can tell the sources apart
    // by the result alone; Cancel answers 2 even where Continue would refuse. A null focus means
    // that the focus is not checked.
    const struct {
        const char* what;
        bool folderChosen;
        Folder folder;
        int driveSelected;
        bool cancel;
        int result; // -1: the dialog stays open
        const char* focus;
    } cases[] = {
        {"drive", false, None, 1, false, 6, nullptr},
        {"no drive entry selected", false, None, -1, false, -1, "DeviceCB"},
        {"existing folder", true, Existing, 0, false, 10, nullptr},
        {"empty folder box", true, None, 0, false, -1, "FolderEdit"},
        {"folder gone since it was picked", true, Vanished, 0, false, -1, "FolderEdit"},
        {"cancel with an empty folder box", true, None, 0, true, 2, nullptr},
        {"cancel without a drive", false, None, -1, true, 2, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets its own dialog, so the source, text and focus of one case cannot affect
        // the next.
        Chooser c(k.driveSelected);
        if (k.folderChosen)
            c.form.FolderRB->click();
        if (k.folder != None) {
            // The folder is really created and, for Vanished, removed again after its path is in
            // the box. That separates a path that leads nowhere from an empty box, and both must
            // be refused.
            const QString path = c.folder.File(QStringLiteral("DVD"));
            ASSERT_TRUE(QDir().mkpath(path));
            c.form.FolderEdit->setText(path);
            if (k.folder == Vanished) {
                ASSERT_TRUE(QDir(path).removeRecursively());
            }
        }
        // The focus starts elsewhere: a refusal moves it to the box to mend.
        c.form.ButtonOK->setFocus();
        EXPECT_EQ(c.Press(k.cancel ? c.form.ButtonCancel : c.form.ButtonOK), k.result);
        if (k.focus) {
            // Stops the test before the next line would follow a null pointer when nothing has the
            // focus.
            ASSERT_NE(c.form.focusWidget(), nullptr);
            EXPECT_EQ(c.form.focusWidget()->objectName(), QString::fromUtf8(k.focus));
        }
    }
    // The close box and Esc answer Cancel too.
    Chooser c;
    // A drive is selected here, yet closing the window must not count as accepting it.
    c.form.close();
    EXPECT_EQ(c.form.result(), ModalResult::mrCancel);
}

// Two writers holding DVD+R media, with the wizard built on the main window. The drives are added
// before the window is made, and the device list is filled once the wizard exists.
class RipSource : public WizardRoad {
public:
    RipSource()
    {
        AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
        AddDrive(QStringLiteral("writer1"), MediumKind::DvdPlusR);
        MakeWindow();
        wizard = std::make_unique<TFormWizard>(form.get());
        PreInterface().FillDeviceList();
    }
    // The wizard goes first, while the base class still holds the form it was built on.
    ~RipSource() override { wizard.reset(); }

    std::unique_ptr<TFormWizard> wizard;
};

// Each scripted handler is queued before the SelectRipSource call that opens its dialog, and plays
// the user while that call runs. The checks then read the outcome from the return value,
// fromFolder and the wizard's state.
TEST_F(RipSource, TheWizardTakesTheChosenDriveOrFolder)
{
    TCompilationController& c = PreInterface();
    bool fromFolder = false;

    // The second drive: the wizard's box follows, the source is its root.
    modals.Add([](QDialog& f) {
        auto& d = static_cast<TFormSelectDeviceAndFolder&>(f);
        EXPECT_EQ(d.DeviceCB->count(), 2);
        EXPECT_EQ(d.LabelCategory1->text(), QStringLiteral("Выберите источник для риппинга"));
        EXPECT_EQ(d.LabelCategoryHint1->text(), QStringLiteral("Выберите привод или папку с файлами"));
        d.DeviceCB->setCurrentIndex(1);
        d.ButtonOK->click();
        return d.result();
    });
    EXPECT_TRUE(c.SelectRipSource(fromFolder));
    EXPECT_FALSE(fromFolder);
    EXPECT_EQ(wizard->State.DeviceCB.ItemIndex(), 1);
    // The same field carries either kind of source: a drive's root path here, the picked folder
    // further down.
    EXPECT_EQ(wizard->State.RipFolderInput, c.PreBurner.GetDeviceRootPath(1));

    // A folder, picked through its button.
    prompt.AnswerFolder(src.Path());
    modals.Add([](QDialog& f) {
        auto& d = static_cast<TFormSelectDeviceAndFolder&>(f);
        d.FolderButton->click();
        d.ButtonOK->click();
        return d.result();
    });
    EXPECT_TRUE(c.SelectRipSource(fromFolder));
    EXPECT_TRUE(fromFolder);
    EXPECT_EQ(wizard->State.RipFolderInput, src.Path() + u'/');

    // "Открыть привод" opens the tray of the drive shown; Cancel chooses nothing.
    int shown = -1;
    modals.Add([&shown](QDialog& f) {
        // The index is noted while the dialog is open, because the test does not assume which
        // drive is preselected after the earlier choices.
        auto& d = static_cast<TFormSelectDeviceAndFolder&>(f);
        shown = d.DeviceCB->currentIndex();
        d.BtnDriveOpenClose->click();
        d.ButtonCancel->click();
        return d.result();
    });
    EXPECT_FALSE(c.SelectRipSource(fromFolder));
    // Still true from the folder choice before, so a cancelled dialog leaves the caller's flag
    // alone.
    EXPECT_TRUE(fromFolder);
    // The start value -1 would show that the handler never ran, and would make the tray checks
    // below meaningless.
    ASSERT_GE(shown, 0);
    EXPECT_TRUE(TrayOpened(shown));
    // With two drives, 1 - shown is the other one: 1 gives 0 and 0 gives 1.
    EXPECT_FALSE(TrayOpened(1 - shown));
    EXPECT_EQ(modals.shown,
              (QStringList{QStringLiteral("FormSelectDeviceAndFolder"), QStringLiteral("FormSelectDeviceAndFolder"),
                           QStringLiteral("FormSelectDeviceAndFolder")}));
}

// Saves the two looks of the dialog, first with the drive chosen as it opens, then with a folder
// picked. Nothing is compared.
TEST(Screenshots, RipSourceChooser)
{
    Chooser c;
    SaveScreenshot(c.form, QStringLiteral("rip-source-drive"));
    c.prompt.AnswerFolder(c.folder.Path());
    c.form.FolderButton->click();
    SaveScreenshot(c.form, QStringLiteral("rip-source-folder"));
}

} // namespace
