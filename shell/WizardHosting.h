#pragma once

// The main window's tasks: opens the wizard for a task button or item, docks
// it over the main page, hands documents and dropped files to it, closes it
// later through the window's deferred closer, and answers the window's close
// path while a task is open.

#include "shell/Main.h"

#include <QPointer>

class TCompilationController;
#include "shell/DlgWizard.h"

class TWizardHosting final : public IWizardFrame {
public:
    explicit TWizardHosting(TMainForm& Main);
    TWizardHosting(TMainForm& Main, TCompilationController& Controller);
    ~TWizardHosting() override;

    // The open wizard; nullptr when no task is open.
    TFormWizard* Wizard() const { return FWizard; }

    bool ModeHasPage(int Mode) const override;
    void ShowWizard(QObject* Sender) override;
    void OpenProject(const QString& Path) override;
    void OpenBackupArchive(const QString& Path) override;
    void WizardCloser() override;
    bool WizardOpen() const override;
    bool CanCloseWithTask() override;
    void FreeWizard() override;
    bool SaveProjectRequest() override;
    void OpenProjectClick() override;
    bool TakesDrops() const override;
    void DropFiles(const QStringList& Paths) override;

    // Frees the wizard and shows the main page.
    void HideWizard();

private:
    // Opens a wizard without a task; false when none could be made.
    void NewWizard();
    bool SetModeBehindWaitPanel(int Mode);
    void OpenProjectFromDialog();
    void CloseWhenIdle();

    TMainForm& FMain;
    TCompilationController& FC;
    QPointer<TFormWizard> FWizard;
    // The window was asked to close while the task's work was running; it
    // closes when the running call has returned.
    bool FCloseWhenIdle = false;
};
