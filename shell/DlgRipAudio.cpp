/*
 * Lets the user tick the tracks of an audio CD and choose the output format, then leaves the rip
 * itself to callbacks that run later. Ticks travel both ways: a change in the track list refills
 * the tree, and a click in the tree is written back to the track. NextPage passes the box choices
 * to the controller, where the rip callback picks them up. The callbacks are installed when the
 * page is docked and removed by the destructor, so they do not outlive the page.
 */
#include "shell/DlgRipAudio.h"

#include "compilation/AudioCDUnit.h"
#include "compilation/PreBurnerUnit.h"
#include "compilation/PreInterfaceUnit.h"
#include "foundation/AppRegistry.h"
#include "foundation/ZelLocalization.h"
#include "platform/Prompt.h"
#include "shell/AudioPages.h"
#include "shell/DlgWizard.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace MessageBoxFlags;

// The page keeps a reference to the track list, whether passed in or the shared one from
// AudioCD(), so that list must outlive the page.
TFormRipAudio::TFormRipAudio(TFormWizard& Wizard, QWidget* Parent, TAudioCD* Audio)
    : TWizardPage(Wizard, TWizardPageKind::AudioRip, Parent), FC(Wizard.Controller()),
      FAudio(Audio ? *Audio : AudioCD())
{
    setObjectName(QStringLiteral("FormRipAudio"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 0);
    PageControlFiles = new QStackedWidget(this);
    PageControlFiles->setObjectName(QStringLiteral("PageControlFiles"));
    PageSelectFiles = new QWidget(PageControlFiles);
    PageSelectFiles->setObjectName(QStringLiteral("PageSelectFiles"));
    PageControlFiles->addWidget(PageSelectFiles);
    layout->addWidget(PageControlFiles);

    auto* row = new QHBoxLayout(PageSelectFiles);
    row->setContentsMargins(0, 4, 0, 4);
    FilesLV = new QTreeWidget(PageSelectFiles);
    FilesLV->setObjectName(QStringLiteral("FilesLV"));
    FilesLV->setRootIsDecorated(false);
    FilesLV->setSelectionBehavior(QAbstractItemView::SelectRows);
    FilesLV->setHeaderLabels({QStringLiteral("Имя"), QStringLiteral("Длительность")});
    FilesLV->header()->setStretchLastSection(true);
    FilesLV->header()->setSectionsMovable(false);
    FilesLV->setColumnWidth(0, 300);
    row->addWidget(FilesLV, 1);

    auto* right = new QVBoxLayout;
    auto* sGroupBox1 = new QGroupBox(QStringLiteral("Выбор формата и качества для аудио"), PageSelectFiles);
    sGroupBox1->setObjectName(QStringLiteral("sGroupBox1"));
    auto* box = new QVBoxLayout(sGroupBox1);
    AudioExtCB = AudioChoiceBox(QStringLiteral("AudioExtCB"),
                                {QStringLiteral("MP3"), QStringLiteral("WAV"), QStringLiteral("OGG")}, 0, sGroupBox1);
    BitRateCB = AudioChoiceBox(QStringLiteral("BitRateCB"), AudioBitRateEntries(), 9, sGroupBox1);
    // The starting position 1 is 44100 Hz.
    SampleRateCB = AudioChoiceBox(QStringLiteral("SampleRateCB"),
                                  {QStringLiteral("32000 Гц"), QStringLiteral("44100 Гц"), QStringLiteral("48000 Гц")},
                                  1, sGroupBox1);
    const std::pair<const char*, QComboBox*> rows[] = {
        {"Формат аудио:", AudioExtCB}, {"Качество:", BitRateCB}, {"Частота:", SampleRateCB}};
    for (const auto& [caption, combo] : rows) {
        box->addWidget(new QLabel(QString::fromUtf8(caption), sGroupBox1));
        box->addWidget(combo);
        box->addSpacing(6);
    }
    // The box is as wide as its title.
    sGroupBox1->setFixedWidth(std::max(230, sGroupBox1->fontMetrics().horizontalAdvance(sGroupBox1->title()) + 40));
    right->addWidget(sGroupBox1);
    right->addStretch();
    row->addLayout(right);

    connect(FilesLV, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item) { ItemChanged(Item); });
    // The callback holds this page's address, which is why the destructor has to clear it.
    FAudio.OnItemsChanged = [this] { FillTrackList(); };
}

TFormRipAudio::~TFormRipAudio()
{
    // Cleared first, so that no change FreeAudioCD makes to the list can call into a page that is
    // being destroyed.
    FAudio.OnItemsChanged = nullptr;
    FAudio.FreeAudioCD();
    // Without the page there is no rip to run.
    FC.Preparation.CountCheckedTracks = nullptr;
    FC.Preparation.RipTickedTracks = nullptr;
    // A destructor is noexcept by default, so an exception that got out of it would end the
    // program.
    try {
        FC.CloseProjectQuery(false);
    } catch (...) {
        // Nothing can be reported from a destructor.
        LogSwallowed("TFormRipAudio.Destroy");
    }
}

void TFormRipAudio::FillTrackList()
{
    // The items are already in the tree when they are set up, so each setter can raise
    // itemChanged. Without the flag, setIcon on a ticked track would reach ItemChanged while the
    // row has no check state yet, and Checked would be overwritten with false before it is read
    // below.
    FFilling = true;
    FilesLV->clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_MediaVolume);
    // Rows are added in the order of FAudio.Items, so row n stands for Items[n]. ItemChanged
    // depends on this; sorting the tree would break it.
    for (const TAudioCDItem& track : FAudio.Items) {
        auto* item = new QTreeWidgetItem(FilesLV, {track.Caption, track.Duration});
        item->setIcon(0, icon);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, track.Checked ? Qt::Checked : Qt::Unchecked);
    }
    FFilling = false;
}

void TFormRipAudio::ItemChanged(QTreeWidgetItem* Item)
{
    if (FFilling)
        return;
    // The index is -1 for an item that is not at the top level. The second test covers a track
    // list that has become shorter than the tree.
    const int row = FilesLV->indexOfTopLevelItem(Item);
    if (row >= 0 && size_t(row) < FAudio.Items.size())
        FAudio.Items[size_t(row)].Checked = Item->checkState(0) == Qt::Checked;
}

// ---- The page protocol ----------------------------------------------------------------

void TFormRipAudio::SetDockMode(int Mode)
{
    // Stored first, because SetStartParametrs passes it on as the project type.
    FDockMode = Mode;
    try {
        SetStartParametrs();
        FC.CreateTreeManager();
        FC.SetElementAddMode(eamAll);
    } catch (...) {
        LogSwallowed("TFormRipAudio.SetDockMode");
    }
}

void TFormRipAudio::SetStartParametrs()
{
    FC.SetProjectType(FDockMode);
    // The tracks are no compilation: the controller's list, path box, labels
    // and dialogs stay unpublished.
    FC.Publish(nullptr, nullptr, TPageControls{});
    FC.SetListEditMode(false);
    // The burn road rips through the program's audio-CD road, into the folder
    // and with the values the wizard and this page gave the controller.
    TCompilationController& fc = FC;
    TAudioCD& audio = FAudio;
    FC.Preparation.CountCheckedTracks = [&audio] { return audio.CountCheckedTracks(); };
    FC.Preparation.RipTickedTracks = [&fc, &audio] {
        // The settings are copied when the rip starts, not when the page is docked, so what
        // NextPage stores in between is used.
        audio.AudioOutputFormat = fc.AudioSettings.AudioOutputFormat;
        audio.AudioBitRate = fc.AudioSettings.AudioBitRate;
        audio.AudioSampleRate = fc.AudioSettings.AudioSampleRate;
        // Without a wizard state the rip gets an empty folder and no gauge.
        audio.RipFolder = fc.WizardState ? fc.WizardState->RipSelectEdit() : QString();
        audio.Gauge = fc.WizardState ? &fc.WizardState->TempFilesProgress : nullptr;
        // Passed as a function, so the rip sees the controller's current flag each time it asks.
        audio.PreparingFiles = [&fc] { return fc.PreparingFiles; };
        const bool ripped = audio.RipTickedTracks();
        // The gauge points into the wizard state, and the track list may live longer than that;
        // neither link is kept after the run.
        audio.Gauge = nullptr;
        audio.PreparingFiles = nullptr;
        return ripped;
    };
}

bool TFormRipAudio::NextPage()
{
    if (PageControlFiles->currentWidget() != PageSelectFiles)
        return false;
    if (FAudio.CountCheckedTracks() == 0) {
        Prompt().MessageBox(sSelectAtLeastOneTrack, sAttention, MB_OK | MB_ICONERROR);
        // True means the page has dealt with the step itself: the message was shown and the user
        // still has to tick a track.
        return true;
    }
    // The boxes hand over positions, not values. The rates need their own setter because the lists
    // differ: position 1 is 44100 Hz here but 16000 Hz on the conversion page.
    FC.SetAudioBitRate(BitRateCB->currentIndex());
    FC.SetRipSampleRate(SampleRateCB->currentIndex());
    FC.SetAudioFormat(AudioExtCB->currentIndex());
    return false;
}

bool TFormRipAudio::BackPage()
{
    // The question about saving is asked only while the track sheet is in front; the && skips it
    // otherwise.
    return PageControlFiles->currentWidget() == PageSelectFiles && FC.AskSaveProjectOnBack(false, false);
}

void TFormRipAudio::AfterShown(TFormWizard& Wizard, TWizardPage& Page)
{
    // The cast is unchecked, so this may be called only with a TFormRipAudio page.
    auto& page = static_cast<TFormRipAudio&>(Page);
    TCompilationController& fc = Wizard.Controller();
    // The wizard's drive box names the drive the task was opened for.
    page.Audio().DrivePath = fc.DriveBox && fc.DriveBox->ItemIndex() >= 0
                                 ? PreBurnerUnit::DevicePathFromDisplayName(fc.DriveBox->SelectedText())
                                 : QString();
    // The tracks are read only if the drive could be initialised. The tree is not filled here;
    // that is left to the OnItemsChanged callback set in the constructor.
    if (page.Audio().InitAudioCD())
        page.Audio().UpdateAudioCDTrackList();
}
