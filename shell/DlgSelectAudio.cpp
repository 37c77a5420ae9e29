#include "shell/DlgSelectAudio.h"

#include "compilation/AudioConversionUnit.h"
#include "compilation/PreInterfaceUnit.h"
#include "compilation/widgets/FileListView.h"
#include "compilation/widgets/UDiskProgressView.h"
#include "compilation/widgets/WizardBurnStateView.h"
#include "foundation/ZelLocalization.h"
#include "shell/DlgWizard.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

// The boxes' entries map by position to these values.
const int kBitRates[] = {32, 56, 64, 96, 112, 128, 160, 192, 224, 256, 320};
const int kSampleRates[] = {11025, 16000, 24000, 32000, 44100, 48000};

template <std::size_t N> int IndexOf(const int (&Values)[N], int Value)
{
    const auto at = std::find(std::begin(Values), std::end(Values), Value);
    return at == std::end(Values) ? -1 : int(at - std::begin(Values));
}

QStringList Entries(const int* Values, std::size_t Count, const QString& Unit)
{
    QStringList out;
    for (std::size_t i = 0; i < Count; ++i)
        out << QString::number(Values[i]) + Unit;
    return out;
}

QPushButton* ToolButton(const QString& Name, const QString& Text, QWidget* Parent)
{
    auto* b = new QPushButton(Text, Parent);
    b->setObjectName(Name);
    b->setMinimumHeight(30);
    return b;
}

QComboBox* ListBox(const QString& Name, const QStringList& Items, int Index, QWidget* Parent)
{
    auto* box = new QComboBox(Parent);
    box->setObjectName(Name);
    box->addItems(Items);
    box->setCurrentIndex(Index);
    return box;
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
    PageControlFiles->addWidget(BuildParamsSheet());
    PageControlFiles->addWidget(BuildListSheet());
    layout->addWidget(PageControlFiles);
    PageControlFiles->setCurrentIndex(SheetConvertParams);
    PrevBtn->setEnabled(false);
    NextBtn->setEnabled(false);
    connect(PageControlFiles, &QStackedWidget::currentChanged, this, [this] { emit InnerChanged(); });
    for (auto signal : {&TCompilationView::NavigationChanged, &TCompilationView::SizeTextsChanged})
        connect(&View, signal, this, &TFormSelectAudio::SyncView);
    connect(&View, &TCompilationView::PathTextChanged, this, &TFormSelectAudio::SyncView);
    connect(&View, &TCompilationView::WaitPanelChanged, this, &TFormSelectAudio::SyncView);
}

TFormSelectAudio::~TFormSelectAudio()
{
    try {
        FC.CloseProjectQuery(false);
    } catch (...) {
    }
    if (FC.FileListView == &FileList)
        FC.Publish(nullptr, nullptr, TPageControls{});
    if (FC.DiscFillBar == &SizeProgress->Bar())
        FC.DiscFillBar = nullptr;
    if (FC.DiscTypeBox == &DiskTypes)
        FC.DiscTypeBox = nullptr;
}

QWidget* TFormSelectAudio::BuildParamsSheet()
{
    PageConvertParams = new QWidget(this);
    PageConvertParams->setObjectName(QStringLiteral("PageConvertParams"));
    auto* outer = new QVBoxLayout(PageConvertParams);
    auto* box = new QGroupBox(QStringLiteral("Выбор формата и качества для аудио"), PageConvertParams);
    box->setMinimumWidth(420);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    AudioExtCB = ListBox(QStringLiteral("AudioExtCB"), {QStringLiteral("MP3"), QStringLiteral("WMA")}, 0, box);
    BitRateCB =
        ListBox(QStringLiteral("BitRateCB"), Entries(kBitRates, std::size(kBitRates), QStringLiteral(" Кбит")), 9, box);
    SampleRateCB = ListBox(QStringLiteral("SampleRateCB"),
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

QWidget* TFormSelectAudio::BuildListSheet()
{
    PageSelectAudio = new QWidget(this);
    PageSelectAudio->setObjectName(QStringLiteral("PageSelectAudio"));
    auto* layout = new QVBoxLayout(PageSelectAudio);
    layout->setContentsMargins(0, 4, 0, 4);

    auto* tools = new QHBoxLayout;
    AddElementBtn = ToolButton(QStringLiteral("AddElementBtn"), QStringLiteral("Добавить файлы"), PageSelectAudio);
    DelBtn = ToolButton(QStringLiteral("DelBtn"), QStringLiteral("Удалить"), PageSelectAudio);
    ClearBtn = ToolButton(QStringLiteral("ClearBtn"), QStringLiteral("Очистить"), PageSelectAudio);
    SavePrjBtn = ToolButton(QStringLiteral("SavePrjBtn"), QStringLiteral("Сохранить проект"), PageSelectAudio);
    OpenPrjBtn = ToolButton(QStringLiteral("OpenPrjBtn"), QStringLiteral("Открыть проект"), PageSelectAudio);
    for (QPushButton* b : {AddElementBtn, DelBtn, ClearBtn})
        tools->addWidget(b);
    tools->addStretch();
    tools->addWidget(SavePrjBtn);
    tools->addWidget(OpenPrjBtn);
    layout->addLayout(tools);

    auto* nav = new QHBoxLayout;
    PrevBtn = new QToolButton(PageSelectAudio);
    PrevBtn->setObjectName(QStringLiteral("PrevBtn"));
    PrevBtn->setArrowType(Qt::LeftArrow);
    PrevBtn->setToolTip(QStringLiteral("Назад"));
    NextBtn = new QToolButton(PageSelectAudio);
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    NextBtn->setArrowType(Qt::RightArrow);
    NextBtn->setToolTip(QStringLiteral("Вперёд"));
    PathEdit = new QLineEdit(PageSelectAudio);
    PathEdit->setObjectName(QStringLiteral("PathEdit"));
    PathEdit->setReadOnly(true);
    nav->addWidget(PrevBtn);
    nav->addWidget(NextBtn);
    nav->addWidget(PathEdit, 1);
    layout->addLayout(nav);

    FilesLV = new TFileListView(FC, FileList, View, PageSelectAudio);
    FilesLV->setObjectName(QStringLiteral("FilesLV"));
    FilesLV->setContextMenuPolicy(Qt::DefaultContextMenu);
    FilesLV->viewport()->installEventFilter(this);
    layout->addWidget(FilesLV, 1);

    ListPopup = new QMenu(this);
    ListPopup->setObjectName(QStringLiteral("ListPopup"));
    QAction* newFolder = ListPopup->addAction(sNewFolder);
    newFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    ListPopup->addSeparator();
    QAction* add = ListPopup->addAction(QStringLiteral("Добавить файлы"));
    add->setObjectName(QStringLiteral("MIAddElement"));
    add->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ListPopup->addSeparator();
    QAction* del = ListPopup->addAction(QStringLiteral("Удалить"));
    del->setObjectName(QStringLiteral("MIDel"));
    del->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    QAction* rename = ListPopup->addAction(QStringLiteral("Переименовать"));
    rename->setObjectName(QStringLiteral("MIRename"));
    rename->setShortcut(QKeySequence(Qt::Key_F2));
    ListPopup->addSeparator();
    QAction* clear = ListPopup->addAction(QStringLiteral("Очистить"));
    clear->setObjectName(QStringLiteral("MIClear"));
    clear->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    connect(ListPopup, &QMenu::aboutToShow, this, [this, del, rename] {
        const bool selected = FileList.SelectionModel()->hasSelection();
        del->setEnabled(selected);
        rename->setEnabled(selected);
    });

    auto* bottom = new QHBoxLayout;
    DiskCB = new QComboBox(PageSelectAudio);
    DiskCB->setObjectName(QStringLiteral("DiskCB"));
    DiskTypes.SetItems(
        {QStringLiteral("CD"), QStringLiteral("DVD5"), QStringLiteral("DVD9"), QStringLiteral("Blu-ray")});
    DiskTypes.SetItemIndex(0);
    BindComboBox(DiskCB, &DiskTypes);
    SizeProgress = new TDiskProgressView(PageSelectAudio);
    SizeProgress->setObjectName(QStringLiteral("SizeProgress"));
    SizeProgress->setFixedHeight(44);
    auto* sizes = new QVBoxLayout;
    CurrSizeLbl = new QLabel(PageSelectAudio);
    CurrSizeLbl->setObjectName(QStringLiteral("CurrSizeLbl"));
    FreeSizeLbl = new QLabel(PageSelectAudio);
    FreeSizeLbl->setObjectName(QStringLiteral("FreeSizeLbl"));
    sizes->addWidget(CurrSizeLbl);
    sizes->addWidget(FreeSizeLbl);
    auto* typeBox = new QVBoxLayout;
    typeBox->addWidget(new QLabel(QStringLiteral("Тип диска:"), PageSelectAudio));
    typeBox->addWidget(DiskCB);
    bottom->addLayout(typeBox);
    bottom->addWidget(SizeProgress, 1);
    bottom->addLayout(sizes);
    layout->addLayout(bottom);

    PanelWait = new QFrame(PageSelectAudio);
    PanelWait->setObjectName(QStringLiteral("PanelWait"));
    PanelWait->setFrameShape(QFrame::Box);
    PanelWait->setAutoFillBackground(true);
    auto* wait = new QVBoxLayout(PanelWait);
    wait->addWidget(new QLabel(QStringLiteral("Пожалуйста, подождите."), PanelWait), 0, Qt::AlignHCenter);
    wait->addWidget(new QLabel(QStringLiteral("Идет построение списка файлов..."), PanelWait), 0, Qt::AlignHCenter);
    PanelWait->setFixedSize(320, 70);
    PanelWait->hide();

    const auto addFiles = [this] {
        if (FC.Dialogs)
            FC.Dialogs->ShowAddFolderFiles();
    };
    const auto remove = [this] { FC.DeleteSelectedElements(); };
    const auto clearAll = [this] { FC.ClearCompilation(true); };
    connect(AddElementBtn, &QPushButton::clicked, this, addFiles);
    connect(add, &QAction::triggered, this, addFiles);
    connect(DelBtn, &QPushButton::clicked, this, remove);
    connect(del, &QAction::triggered, this, remove);
    connect(ClearBtn, &QPushButton::clicked, this, clearAll);
    connect(clear, &QAction::triggered, this, clearAll);
    connect(newFolder, &QAction::triggered, this, [this] { FC.CreateNewFolder(); });
    connect(rename, &QAction::triggered, this, [this] { FC.RenameSelectedElement(); });
    connect(SavePrjBtn, &QPushButton::clicked, this, [this] {
        int type = FDockMode;
        FC.SaveProjectWithDialog(type);
    });
    connect(OpenPrjBtn, &QPushButton::clicked, this, [this] {
        int type = FDockMode;
        FC.OpenProjectWithDialog(type);
    });
    connect(PrevBtn, &QToolButton::clicked, this, [this] { FC.NavigatorStep(255); });
    connect(NextBtn, &QToolButton::clicked, this, [this] { FC.NavigatorStep(1); });
    connect(DiskCB, &QComboBox::activated, this, [this] { DiskCBChange(); });
    return PageSelectAudio;
}

void TFormSelectAudio::SyncView()
{
    if (PathEdit->text() != View.PathText())
        PathEdit->setText(View.PathText());
    PrevBtn->setEnabled(View.BackEnabled());
    NextBtn->setEnabled(View.ForwardEnabled());
    CurrSizeLbl->setText(View.UsedSizeText());
    FreeSizeLbl->setText(View.FreeSizeText());
    const quint32 c = View.FreeSizeColor();
    FreeSizeLbl->setStyleSheet(
        QStringLiteral("color: rgb(%1, %2, %3);").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF));
    if (View.WaitPanelVisible()) {
        PanelWait->move(PageSelectAudio->width() / 2 - PanelWait->width() / 2,
                        PageSelectAudio->height() / 2 - PanelWait->height() / 2);
        PanelWait->show();
        PanelWait->raise();
    } else {
        PanelWait->hide();
    }
}

void TFormSelectAudio::resizeEvent(QResizeEvent* Event)
{
    TWizardPage::resizeEvent(Event);
    SyncView();
}

bool TFormSelectAudio::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FilesLV->viewport() && Event->type() == QEvent::ContextMenu) {
        ListPopup->popup(static_cast<QContextMenuEvent*>(Event)->globalPos());
        return true;
    }
    return TWizardPage::eventFilter(Watched, Event);
}

// ---- The page protocol ----------------------------------------------------------------

void TFormSelectAudio::SetDockMode(int Mode)
{
    FDockMode = Mode;
    PageControlFiles->setCurrentIndex(Mode == 4 ? SheetConvertParams : SheetSelectAudio);
    SetStartParametrs();
    FC.CreateTreeManager();
    FC.SetElementAddMode(eamMusic);
}

void TFormSelectAudio::SetStartParametrs()
{
    // The two key columns only sort.
    FilesLV->setColumnHidden(4, true);
    FilesLV->setColumnHidden(5, true);
    FC.SetProjectType(FDockMode);
    TPageControls controls;
    controls.WaitPanel = controls.PathBox = controls.OpenProjectDialog = controls.SaveProjectDialog = true;
    controls.UsedSizeLabel = controls.FreeSizeLabel = controls.BackButton = controls.ForwardButton = true;
    controls.ListPopup = true;
    FC.Publish(&FileList, &View, controls);
    FC.DiscFillBar = &SizeProgress->Bar();
    FC.DiscTypeBox = &DiskTypes;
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
    prep.ConvertFile = [&fc](const QString& Source, const QString& Target, const QString& UsersName, int Format) {
        return ConvertAudioFile(Source, Target, UsersName, Format, fc.AudioSettings.AudioBitRate,
                                fc.AudioSettings.AudioSampleRate);
    };
}

bool TFormSelectAudio::NextPage()
{
    if (!(FDockMode == 4 && PageControlFiles->currentIndex() == SheetConvertParams))
        return false;
    FC.SetAudioBitRate(BitRateCB->currentIndex());
    FC.SetConvertSampleRate(SampleRateCB->currentIndex());
    FC.SetAudioFormat(AudioExtCB->currentIndex());
    // What the songs will take on the disc follows the bit rate.
    FC.RecalcFolderSizes();
    FC.UpdateDiskProgress();
    PageControlFiles->setCurrentIndex(SheetSelectAudio);
    return true;
}

bool TFormSelectAudio::BackPage()
{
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
    OpenPrjBtn->click();
    return true;
}

void TFormSelectAudio::RestoreConversionBoxes()
{
    const TAudioSettings& s = FC.AudioSettings;
    if (const int i = IndexOf(kBitRates, s.AudioBitRate); i >= 0)
        BitRateCB->setCurrentIndex(i);
    if (const int i = IndexOf(kSampleRates, s.AudioSampleRate); i >= 0)
        SampleRateCB->setCurrentIndex(i);
    if (s.AudioOutputFormat < AudioExtCB->count())
        AudioExtCB->setCurrentIndex(s.AudioOutputFormat);
}

void TFormSelectAudio::DiskCBChange()
{
    FC.UpdateDiskProgress();
    FC.SaveDiskTypeIndex(DiskTypes.ItemIndex());
}
