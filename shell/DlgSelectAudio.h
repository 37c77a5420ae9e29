#pragma once

// The audio-files page: the page of the two music-disc tasks. Task 4 converts
// the songs to MP3 or WMA before the burn and first asks for the format,
// quality and sample rate; task 5 burns them as they are and shows only the
// list. The compilation controller does the list work; the page hands the
// burn road the audio conversion while it is docked.

#include "shell/WizardPage.h"

class QComboBox;
class QStackedWidget;
class TCompilationController;
class TCompilationListSheet;

class TFormSelectAudio final : public TWizardPage {
    Q_OBJECT
public:
    TFormSelectAudio(TFormWizard& Wizard, QWidget* Parent = nullptr);
    ~TFormSelectAudio() override;

    // The sheets of PageControlFiles.
    enum { SheetConvertParams = 0, SheetSelectAudio = 1 };

    void SetDockMode(int Mode) override;
    void SetStartParametrs() override;
    bool NextPage() override;
    bool BackPage() override;
    int BackPage_Int() override;
    int InnerIndex() const override;
    void SetInnerIndex(int Index) override;
    int InnerCount() const override { return 2; }
    bool TakesDropsNow() const override;
    bool OpenProjectClick() override;
    void RestoreConversionBoxes() override;

    int DockMode() const { return FDockMode; }
    void DiskCBChange();

    // Controls, named as on the form.
    QStackedWidget* PageControlFiles;
    QWidget* PageConvertParams;
    // The compilation list with its buttons, disc-type box and disc-fill bar.
    TCompilationListSheet* PageSelectAudio;
    QComboBox* AudioExtCB;
    QComboBox* BitRateCB;
    QComboBox* SampleRateCB;

private:
    QWidget* BuildParamsSheet();

    TCompilationController& FC;
    int FDockMode = -1;
};
