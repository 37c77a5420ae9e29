#pragma once

// The protocol every task page of the wizard follows, and the registry by
// which the program's libraries offer their pages for the task modes. The
// wizard docks the page of a mode into its first page and drives it through
// these calls; the shell knows nothing of the libraries that make the pages.

#include <QStringList>
#include <QWidget>

#include <functional>
#include <initializer_list>

class TFormWizard;

// What a page is, where the wizard treats kinds of pages apart.
enum class TWizardPageKind { Files, Audio, Video, AudioRip, DVDRip, Backup, Restore };

class TWizardPage : public QWidget {
    Q_OBJECT
public:
    TWizardPage(TFormWizard& Wizard, TWizardPageKind Kind, QWidget* Parent = nullptr);

    TWizardPageKind Kind() const { return FKind; }
    TFormWizard& Wizard() const { return FWizard; }

    // Called once right after the page is made, before it is docked: the
    // page sets itself up for the mode and publishes its controls.
    virtual void SetDockMode(int Mode) = 0;
    // (Re)publishes the page's controls to the compilation controller.
    virtual void SetStartParametrs() = 0;
    // The page's own next step: true = the page stays in charge (it moved
    // inside, or refused with a message), false = the wizard goes on.
    virtual bool NextPage() = 0;
    // The page's own back step: true = stay, false = the task may be left.
    virtual bool BackPage() = 0;
    // For the cancel path: 2 stay, 6 moved back inside, 7 may leave.
    virtual int BackPage_Int() { return 7; }
    // The step number to show after NextPage; -1 when the page gives none.
    virtual int GetCurrentStep() const { return -1; }
    // The active inner sheet and the number of sheets.
    virtual int InnerIndex() const = 0;
    virtual void SetInnerIndex(int Index) = 0;
    virtual int InnerCount() const = 0;

    // ---- Hooks with neutral defaults ----
    // Conversion work of the page (DVD rip) stops, its timers too.
    virtual void StopEncoding() {}
    // The page's temporary folder box (video page); the wizard queues folders
    // below it for deletion when the task ends.
    virtual QString TempFolder() const { return {}; }
    virtual void FilesOnDEL(const QStringList& Folders) { (void)Folders; }
    // Whether the video page has a menu template chosen (Back jumps over the
    // menu editor without one).
    virtual bool HasMenuTemplate() const { return true; }
    // The audio page's conversion boxes are put back to the controller's values.
    virtual void RestoreConversionBoxes() {}
    // Backup and restore: stop the running work (their own burner, archiver).
    virtual void AbortBackup() {}
    virtual void AbortRestore() {}
    // The restore page has passed its source step.
    virtual bool ShowSteep2() const { return false; }
    virtual void UpdateControlStatus() {}
    // Whether files dropped on the window are taken now, and taking them.
    virtual bool TakesDropsNow() const { return false; }
    virtual void DropFiles(const QStringList& Paths) { (void)Paths; }
    // The menu's "Открыть проект" while this page is docked; false when the
    // page has no project of its own (the open dialog is shown instead).
    virtual bool OpenProjectClick() { return false; }
    // The header of the finish page when the page's own work decides it (a
    // run that made nothing must not read as done); null: the task's own.
    virtual QString FinishHint() const { return {}; }

signals:
    // The inner sheet changed: the wizard refreshes its captions.
    void InnerChanged();

private:
    TFormWizard& FWizard;
    TWizardPageKind FKind;
};

using TWizardPageFactory = std::function<TWizardPage*(TFormWizard& Wizard, QWidget* Parent)>;
// Runs after the page is docked and shown (the track list of an audio CD,
// the titles of a DVD).
using TWizardPageShown = std::function<void(TFormWizard& Wizard, TWizardPage& Page)>;

// Offers the page for these modes (a later registration of a mode replaces
// the earlier one). Called at start, before the main window is made.
void RegisterWizardPage(std::initializer_list<int> Modes, TWizardPageFactory Factory, TWizardPageShown AfterShown = {});
// Drops the registration of a mode (tests).
void UnregisterWizardPage(int Mode);
bool WizardModeHasPage(int Mode);
TWizardPage* MakeWizardPage(int Mode, TFormWizard& Wizard, QWidget* Parent);
void WizardPageShown(int Mode, TFormWizard& Wizard, TWizardPage& Page);
