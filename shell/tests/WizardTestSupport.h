#pragma once

// The task wizard under test: the main window with its task hosting, virtual
// writers of the test's own, settings and user folders of its own, scripted
// questions and dialogs, and the clock in manual mode.

#include "compilation/tests/CompilationTestSupport.h"
#include "engine/tests/BurnTestSupport.h"
#include "engine/tests/DriveFixture.h"
#include "platform/testing/TestSupport.h"
#include "shell/DlgWizard.h"
#include "shell/Main.h"
#include "shell/WizardHosting.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

namespace wizardtest {

// The user's data folder (per-user files, engine logs) in a folder of the test's own.
class OwnDataFolder {
public:
    OwnDataFolder();
    ~OwnDataFolder();

private:
    testing_support::TempFolder FFolder;
    QByteArray FOld;
};

class WizardRoad : public ::testing::Test {
public:
    WizardRoad();
    ~WizardRoad() override;

    // A writer with a disc of that kind (None: an empty tray); made before the window.
    vdrive::VirtualDrive AddDrive(const QString& Name, vdrive::MediumKind Kind);
    // Makes the main window with its task hosting (the drives must be there).
    void MakeWindow();
    // Presses a task button of the main window; the wizard it opened.
    TFormWizard* Open(QToolButton* TMainForm::*Button);
    TFormWizard& W() { return *hosting->Wizard(); }
    // Drops files and folders on the main window as a file manager does.
    void Drop(const QStringList& Paths);
    // Next, and for a burn the wait until the wizard reached its finish page.
    void Next();
    void NextAndWaitForFinish();
    QStringList Messages() const;
    // Whether the tray of the drive stands open.
    bool TrayOpened(int Drive = 0) const;
    QString Dump(const vdrive::VirtualDrive& Drive);
    // The volume label the Joliet descriptor of an image holds.
    static QString JolietLabel(const QString& Image);

    compilationtest::OwnSettings settings;
    OwnDataFolder data;
    testing_support::ManualClock clock;
    testing_support::ScriptedPrompt prompt;
    testing_support::ScriptedModals modals;
    testing_support::RecordingLauncher launcher;
    drivetest::VirtualDrives drives;
    testing_support::TempFolder src;
    testing_support::TempFolder out;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TWizardHosting> hosting;
    int powerOffs = 0;
    bool powerOffAnswer = true;

private:
    int FDumps = 0;
};

} // namespace wizardtest
