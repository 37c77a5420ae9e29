#pragma once

// What the burn road reads and writes of the task wizard, as plain state: the
// burner component, the burn mode and image path, the buttons, the step and
// page numbers, the drive and speed boxes, the progress gauges and step
// pictures, the disc-information label and the progress timer.
//
// The wizard window binds its widgets to this object (each part signals its
// changes); the compilation controller and the engine wrapper work on it
// without any widget, and tests drive it the same way.

#include "foundation/VLTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class TDiscBurner;

// A progress gauge: position in 0..maximum.
class TGaugeState : public QObject {
    Q_OBJECT
public:
    int Max() const { return FMax; }
    int Position() const { return FPosition; }
    void SetMax(int Value);
    void SetPosition(int Value);

signals:
    void Changed();

private:
    int FMax = 100;
    int FPosition = 0;
};

// A drop-down list: its texts, the selected entry (-1 none) and whether the
// user may change it.
class TComboState : public QObject {
    Q_OBJECT
public:
    const QStringList& Items() const { return FItems; }
    int Count() const { return int(FItems.size()); }
    QString Text(int Index) const { return Index >= 0 && Index < Count() ? FItems[Index] : QString(); }
    int IndexOf(const QString& Text) const { return int(FItems.indexOf(Text)); }
    void Clear();
    void Add(const QString& Text);
    void SetItems(const QStringList& Items);

    // -1 when nothing is selected. Setting an index outside the list selects nothing.
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int Index);
    QString SelectedText() const { return Text(FItemIndex); }

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);

signals:
    void ItemsChanged();
    void ItemIndexChanged(int Index);
    void EnabledChanged(bool Enabled);

private:
    QStringList FItems;
    int FItemIndex = -1;
    bool FEnabled = true;
};

// A push button as the burn road sees it.
class TButtonState : public QObject {
    Q_OBJECT
public:
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& Value);

signals:
    void Changed();

private:
    bool FEnabled = true;
    QString FCaption;
};

// The picture of a progress row: none yet, the step running, the step done.
enum class TStepPicture { None, Running, Done };

class TWizardBurnState : public QObject {
    Q_OBJECT
public:
    // The inner pages of the progress page.
    enum { PageProgressWrite = 0, PageProgressErase = 1 };

    TWizardBurnState();

    // The wizard's burner component; the wizard owns it.
    TDiscBurner* Burner = nullptr;

    TBurnMode BurnMode = bumBurnDisc;
    // The image file built (bumCreateISO) or burned (bumBurnISO).
    QString ISOFileName;
    // 0 until the erase-done handler sets 1 (erased) or 2 (failed).
    int PostEraseMode = 0;
    // The wizard's buttons are held by a running burn.
    bool BlockBtn = false;

    TButtonState ButtonBack;
    TButtonState ButtonNext;
    TButtonState ButtonCancel;

    // The step number shown in the header (LabelStepCurrent).
    int StepCurrent() const { return FStepCurrent; }
    void SetStepCurrent(int Value);
    // The wizard's page (PageControlWizard): 0 task page, 1 burn parameters, 2 progress, 3 finish.
    int WizardPage() const { return FWizardPage; }
    void SetWizardPage(int Value);
    // The progress page's inner page: PageProgressWrite or PageProgressErase.
    int WriteProgressPage() const { return FWriteProgressPage; }
    void SetWriteProgressPage(int Value);

    // Texts of the burn-parameters page.
    QString ISPEdit() const { return FISPEdit; }
    void SetISPEdit(const QString& Value);
    QString RipSelectEdit() const { return FRipSelectEdit; }
    void SetRipSelectEdit(const QString& Value);
    QString EditDiskLabel() const { return FEditDiskLabel; }
    void SetEditDiskLabel(const QString& Value);
    // The source of a rip: a drive's root or a folder (set by the rip-source choice).
    QString RipFolderInput;

    // Check boxes of the burn-parameters page.
    bool FinalCB = false;
    bool VerifycationCB = false;
    bool PowerOffCB = false;

    TComboState DeviceCB;
    TComboState SpeedCB;

    TGaugeState PrepareProgress;
    TGaugeState TempFilesProgress;
    TGaugeState BurnProgress;
    TGaugeState VerifyProgress;

    TStepPicture PrepareFilesImg() const { return FPrepareFilesImg; }
    TStepPicture TempFilesImg() const { return FTempFilesImg; }
    TStepPicture BurnFilesImg() const { return FBurnFilesImg; }
    TStepPicture VerifyFilesImg() const { return FVerifyFilesImg; }
    void SetPrepareFilesImg(TStepPicture Value);
    void SetTempFilesImg(TStepPicture Value);
    void SetBurnFilesImg(TStepPicture Value);
    void SetVerifyFilesImg(TStepPicture Value);

    // The disc-information label; its tag records the state last shown
    // (1 not usable, 2 ready).
    QString DiskInfoText() const { return FDiskInfoText; }
    int DiskInfoTag() const { return FDiskInfoTag; }
    void SetDiskInfo(const QString& Text, int Tag);

    // Refreshes the burn progress every 50 ms while the engine works; the
    // wizard connects its tick to the controller's progress refresh.
    QTimer WriteTimer;

signals:
    // A step number, page, text or picture above changed.
    void Changed();

private:
    int FStepCurrent = 1;
    int FWizardPage = 0;
    int FWriteProgressPage = PageProgressWrite;
    QString FISPEdit;
    QString FRipSelectEdit;
    QString FEditDiskLabel;
    TStepPicture FPrepareFilesImg = TStepPicture::None;
    TStepPicture FTempFilesImg = TStepPicture::None;
    TStepPicture FBurnFilesImg = TStepPicture::None;
    TStepPicture FVerifyFilesImg = TStepPicture::None;
    QString FDiskInfoText;
    int FDiskInfoTag = 0;
};
