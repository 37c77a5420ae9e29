/*
 * Runs the page for music discs, made of two stacked sheets: conversion parameters and the song
 * list. Mode 4 starts on the parameters, and NextPage and BackPage step between the sheets before
 * the wizard moves on; other modes start on the list. Docking the page publishes the list's
 * controls to the controller and hands the burn preparation its conversion functions, which the
 * destructor takes back. The boxes give the controller positions, and RestoreConversionBoxes turns
 * the stored settings back into positions.
 */
#include "shell/DlgSelectAudio.h"

#include "compilation/AudioConversionUnit.h"
#include "compilation/PreInterfaceUnit.h"
#include "foundation/AppRegistry.h"
#include "shell/AudioPages.h"
#include "shell/CompilationListSheet.h"
#include "shell/DlgWizard.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

// The boxes' entries map by position to these values.
const int kBitRates[] = {32, 56, 64, 96, 112, 128, 160, 192, 224, 256, 320};
// This table both fills SampleRateCB and serves the lookup in RestoreConversionBoxes, so a change
// here keeps those two in step. The controller receives only the position, so its own reading of
// it has to match this order.
const int kSampleRates[] = {11025, 16000, 24000, 32000, 44100, 48000};

// Gives the position of Value in the table, or -1 if it is not there: in kBitRates 256 gives 9 and
// 100 gives -1. The array's length is deduced, so a longer table needs no change here.
template <std::size_t N> int IndexOf(const int (&Values)[N], int Value)
{
    const auto at = std::find(std::begin(Values), std::end(Values), Value);
    return at == std::end(Values) ? -1 : int(at - std::begin(Values));
}

// Unit is appended as it stands and must bring its own space: 44100 with " Гц" becomes "44100 Гц".
QStringList Entries(const int* Values, std::size_t Count, const QString& Unit)
{
    QStringList out;
    for (std::size_t i = 0; i < Count; ++i)
        out << QString::number(Values[i]) + Unit;
    return out;
}

} // namespace

TFormSelectAudio::TFormSelectAudio(TFormWizard& Wizard, QWidget* Parent)
    : TWizardPage(Wizard, TWizardPageKind::Audio, Parent), FC(Wizard.Controller())
{
    setObjectName(QStringLiteral("FormSelectAudio"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 0);
    PageControlFiles = new QStackedWidget(this);
    PageControlFiles->setObjectName(QStringLiteral("PageControlFiles"));
    // The order of the two addWidget calls fixes the sheet numbers and must match
    // SheetConvertParams = 0 and SheetSelectAudio = 1.
    PageControlFiles->addWidget(BuildParamsSheet());
    // The sheet gets a function instead of a number, because FDockMode is still -1 here and is set
    // later by SetDockMode.
    PageSelectAudio = new TCompilationListSheet(
        FC, [this] { return FDockMode; }, PageControlFiles);
    PageSelectAudio->setObjectName(QStringLiteral("PageSelectAudio"));
    PageSelectAudio->PathEdit->setReadOnly(true);
    PageControlFiles->addWidget(PageSelectAudio);
    layout->addWidget(PageControlFiles);
    PageControlFiles->setCurrentIndex(SheetConvertParams);
    // Connected after the stack is built, so adding the sheets does not announce an inner page
    // change.
    connect(PageControlFiles, &QStackedWidget::currentChanged, this, [this] { emit InnerChanged(); });
    // The activated signal comes only from a choice by the user, so a disc type set by the program
    // is not saved as the user's.
    connect(PageSelectAudio->DiskCB, &QComboBox::activated, this, [this] { DiskCBChange(); });
}

TFormSelectAudio::~TFormSelectAudio()
{
    // The conversion goes with the page.
    TBurnPreparation& prep = FC.Preparation;
    // The preparation belongs to the controller, which this page only refers to. Emptying the four
    // functions leaves nothing of this page's task behind for another page.
    prep.ResetConversion = nullptr;
    prep.ConvertFile = nullptr;
    prep.FailedConversions = nullptr;
    prep.SetConversionPreparing = nullptr;
    try {
        FC.CloseProjectQuery(false);
    } catch (...) {
        // Nothing can be reported from a destructor.
        LogSwallowed("TFormSelectAudio.Destroy");
    }
}

QWidget* TFormSelectAudio::BuildParamsSheet()
{
    // Created with the page as parent; addWidget on the stack then takes it over.
    PageConvertParams = new QWidget(this);
    PageConvertParams->setObjectName(QStringLiteral("PageConvertParams"));
    auto* outer = new QVBoxLayout(PageConvertParams);
    auto* box = new QGroupBox(QStringLiteral("Выбор формата и качества для аудио"), PageConvertParams);
    box->setMinimumWidth(420);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    AudioExtCB = AudioChoiceBox(QStringLiteral("AudioExtCB"), {QStringLiteral("MP3"), QStringLiteral("WMA")}, 0, box);
    // Position 9 is 256 in kBitRates, and position 4 of the next box is 44100 Hz in kSampleRates.
    BitRateCB = AudioChoiceBox(QStringLiteral("BitRateCB"), AudioBitRateEntries(), 9, box);
    SampleRateCB = AudioChoiceBox(QStringLiteral("SampleRateCB"),
                                  Entries(kSampleRates, std::size(kSampleRates), QStringLiteral(" Гц")), 4, box);
    const std::pair<const char*, QComboBox*> rows[] = {
        {"Формат аудио:", AudioExtCB}, {"Качество:", BitRateCB}, {"Частота:", SampleRateCB}};
    int row = 0;
    for (const auto& [caption, combo] : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), box), row, 0);
        grid->addWidget(combo, row++, 1);
    }
    grid->setColumnStretch(1, 1);
    // The panel stays in the middle of the page whatever its size.
    outer->addStretch();
    outer->addWidget(box, 0, Qt::AlignHCenter);
    outer->addStretch();
    return PageConvertParams;
}

// ---- The page protocol ----------------------------------------------------------------

void TFormSelectAudio::SetDockMode(int Mode)
{
    // Set before anything else: SetStartParametrs and the list sheet's mode function both read it.
    FDockMode = Mode;
    PageControlFiles->setCurrentIndex(Mode == 4 ? SheetConvertParams : SheetSelectAudio);
    SetStartParametrs();
    FC.CreateTreeManager();
    FC.SetElementAddMode(eamMusic);
}

void TFormSelectAudio::SetStartParametrs()
{
    FC.SetProjectType(FDockMode);
    TPageControls controls;
    controls.WaitPanel = controls.PathBox = controls.OpenProjectDialog = controls.SaveProjectDialog = true;
    controls.UsedSizeLabel = controls.FreeSizeLabel = controls.BackButton = controls.ForwardButton = true;
    controls.ListPopup = true;
    PageSelectAudio->Publish(controls);
    FC.SetListEditMode(false);
    FC.SetListPopupMode(FDockMode);
    FC.SelectDiskTypeByMedia();
    // The burn road converts through this page's task (mode 4): the program's
    // audio conversion, at the rates the controller holds when it runs.
    TCompilationController& fc = FC;
    TBurnPreparation& prep = FC.Preparation;
    prep.ResetConversion = &ResetAudioConversion;
    prep.FailedConversions = &FailedAudioFiles;
    prep.SetConversionPreparing = &SetAudioConversionPreparing;
    // The lambda captures the controller, not the page. Source, target and format come from the
    // caller for each file.
    prep.ConvertFile = [&fc](const QString& Source, const QString& Target, const QString& UsersName, int Format) {
        return ConvertAudioFile(Source, Target, UsersName, Format, fc.AudioSettings.AudioBitRate,
                                fc.AudioSettings.AudioSampleRate);
    };
}

bool TFormSelectAudio::NextPage()
{
    // Only the parameter sheet of mode 4 has a step of its own. From the list sheet, or in another
    // mode, the answer is false and the step is left to the wizard.
    if (!(FDockMode == 4 && PageControlFiles->currentIndex() == SheetConvertParams))
        return false;
    // The three settings go first, because the sizes computed below depend on them; the disc bar
    // is refreshed last, from the new sizes.
    FC.SetAudioBitRate(BitRateCB->currentIndex());
    FC.SetConvertSampleRate(SampleRateCB->currentIndex());
    FC.SetAudioFormat(AudioExtCB->currentIndex());
    // What the songs will take on the disc follows the bit rate.
    FC.RecalcFolderSizes();
    FC.UpdateDiskProgress();
    PageControlFiles->setCurrentIndex(SheetSelectAudio);
    // True tells the caller that the step was used up inside the page, by changing sheets.
    return true;
}

bool TFormSelectAudio::BackPage()
{
    // The parameter sheet is the first one, so going back from it leaves the page and the user is
    // asked about saving. From the list, mode 4 only returns to the parameters, and other modes
    // answer false without asking here.
    if (PageControlFiles->currentIndex() == SheetConvertParams)
        return FC.AskSaveProjectOnBack(false, false);
    if (FDockMode == 4) {
        PageControlFiles->setCurrentIndex(SheetConvertParams);
        return true;
    }
    return false;
}

int TFormSelectAudio::BackPage_Int()
{
    // Unlike BackPage, this asks whichever sheet is in front and passes on the controller's
    // integer answer.
    return FC.AskSaveProjectOnBackInt(false, false);
}

int TFormSelectAudio::InnerIndex() const
{
    return PageControlFiles->currentIndex();
}

void TFormSelectAudio::SetInnerIndex(int Index)
{
    PageControlFiles->setCurrentIndex(Index);
}

bool TFormSelectAudio::TakesDropsNow() const
{
    return PageControlFiles->currentIndex() == SheetSelectAudio;
}

bool TFormSelectAudio::OpenProjectClick()
{
    // Goes through the button, so its own handler does the work; click() does nothing while the
    // button is disabled.
    PageSelectAudio->OpenPrjBtn->click();
    return true;
}

void TFormSelectAudio::RestoreConversionBoxes()
{
    const TAudioSettings& s = FC.AudioSettings;
    // A stored rate that is not in the table leaves the box as it was, instead of clearing it with
    // -1.
    if (const int i = IndexOf(kBitRates, s.AudioBitRate); i >= 0)
        BitRateCB->setCurrentIndex(i);
    if (const int i = IndexOf(kSampleRates, s.AudioSampleRate); i >= 0)
        SampleRateCB->setCurrentIndex(i);
    // The format is stored as a position. This box has two entries, so 0 and 1 are taken over,
    // while 2, which stands for OGG in the rip page's box, is skipped.
    if (s.AudioOutputFormat < AudioExtCB->count())
        AudioExtCB->setCurrentIndex(s.AudioOutputFormat);
}

void TFormSelectAudio::DiskCBChange()
{
    FC.UpdateDiskProgress();
    // The position comes from the DiskTypes state, not from the combo box widget.
    FC.SaveDiskTypeIndex(PageSelectAudio->DiskTypes.ItemIndex());
}
