#pragma once

// The DVD rip page as the task wizard docks it (mode 12): the wizard drives
// the page through the page protocol, and the page reaches the wizard's
// output folder, step counter, progress and finish pages through it.

#include "media/widgets/DlgDVDAdd.h"
#include "shell/WizardPage.h"

#include <memory>

class TDVDRipWizardPage final : public TWizardPage, public IDVDRipWizard {
public:
    TDVDRipWizardPage(TFormWizard& Wizard, QWidget* Parent);
    ~TDVDRipWizardPage() override;

    TFormDVDAdd& Form() const { return *FForm; }

    // Opens the rip source chosen before the task (a folder holding
    // VIDEO_TS) and lists its titles; false, with the reason shown, when it
    // holds no DVD that can be read.
    bool OpenSource(const QString& Folder);

    // ---- The page protocol ----
    void SetDockMode(int Mode) override;
    void SetStartParametrs() override;
    bool NextPage() override;
    bool BackPage() override;
    int BackPage_Int() override;
    int InnerIndex() const override;
    void SetInnerIndex(int Index) override;
    int InnerCount() const override;
    void StopEncoding() override;
    QString FinishHint() const override;

    // ---- What the page needs of the wizard ----
    QString RipFolder() const override;
    void SetSteps(const QString& Current, const QString& Count) override;
    void SetTempFilesProgress(int Percent) override;
    void ShowEncoderPreview(const QImage& Frame) override;
    void ShowRunEnd(bool Succeeded, const QString& Failure) override;

private:
    std::unique_ptr<TFormDVDAdd> FForm;
    int FStepCount = 6;
    // The last run ended without its files (nothing could be read, an error).
    bool FRunFailed = false;
};

// Offers the page for mode 12 (the main window's "Риппинг DVD-видео").
void RegisterDVDRipPage();
