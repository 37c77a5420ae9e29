#pragma once

// The audio-CD rip page: the tracks of the CD in the chosen drive, each with
// a check box, and the format, quality and sample rate of the files. The
// list is the audio-CD road's (AudioCD()); the rip itself runs later, from
// the wizard's progress page, through the burn road.

#include "shell/WizardPage.h"

class QComboBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TAudioCD;
class TCompilationController;

class TFormRipAudio final : public TWizardPage {
    Q_OBJECT
public:
    // Audio is the track list the page shows and ticks (the program's by default).
    TFormRipAudio(TFormWizard& Wizard, QWidget* Parent = nullptr, TAudioCD* Audio = nullptr);
    ~TFormRipAudio() override;

    void SetDockMode(int Mode) override;
    void SetStartParametrs() override;
    bool NextPage() override;
    bool BackPage() override;
    int InnerIndex() const override { return 0; }
    void SetInnerIndex(int Index) override { (void)Index; }
    int InnerCount() const override { return 1; }

    int DockMode() const { return FDockMode; }
    TAudioCD& Audio() const { return FAudio; }
    // The list shows the road's tracks again.
    void FillTrackList();

    // After the page is docked and shown: the drive the wizard chose, its tracks.
    static void AfterShown(TFormWizard& Wizard, TWizardPage& Page);

    // Controls, named as on the form.
    QStackedWidget* PageControlFiles;
    QWidget* PageSelectFiles;
    QComboBox* AudioExtCB;
    QComboBox* BitRateCB;
    QComboBox* SampleRateCB;
    QTreeWidget* FilesLV;

private:
    void ItemChanged(QTreeWidgetItem* Item);

    TCompilationController& FC;
    TAudioCD& FAudio;
    int FDockMode = -1;
    bool FFilling = false;
};
