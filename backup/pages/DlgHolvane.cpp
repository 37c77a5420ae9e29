/*
 * Runs a backup task as a stack of five sheets: files, schedule, drive, progress and the closing
 * sheet. NextPage leads through them and, from the drive sheet, exports the file list to the
 * archiver and starts it. For one volume, PartBurner checks the disc, erases it and starts the
 * burn; BurnerWriteDone takes the result later. Both sides meet in FPauseByWrite, up while a burn
 * runs, and Archive->Stopper, raised to give up. The file list, its texts and the disc type are
 * models published to the shared controller, and SyncView copies the texts to the widgets.
 */
#include "backup/pages/DlgHolvane.h"

#include "backup/pages/PageParts.h"

#include "backup/Compressor.h"
#include "backup/DlgInsertBackDataDisk.h"
#include "backup/HolvaneProj.h"
#include "backup/HolvaneScheduleControls.h"
#include "compilation/DiscUse.h"
#include "compilation/PreBurnerUnit.h"
#include "compilation/widgets/FileListView.h"
#include "compilation/widgets/WizardBurnStateView.h"
#include "engine/dbeDiscBurner.h"
#include "foundation/AppRegistry.h"
#include "foundation/OtherBuns.h"
#include "foundation/UserFolders.h"
#include "foundation/ZelLocalization.h"
#include "platform/Clock.h"
#include "platform/ModalForm.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "shell/DlgWizard.h"
#include "shell/Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace MessageBoxFlags;
using namespace PreBurnerUnit;
using PageParts::Sheet;

namespace {

const QString sAddBackupFiles = QStringLiteral("Для продолжения добавьте файлы для резервного копирования.");
const QString sAbortBackupQuestion = QStringLiteral("Вы действительно хотите прервать резервное копирование?");
const QString sAbortWriteQuestion =
    QStringLiteral("Вы действительно хотите прервать запись?\n\rДиск может быть испорчен.");
const QString sDiscNotReady = QStringLiteral("Диск не готов к записи.");
const QString sDiscUnsuitable = QStringLiteral("Этот диск не подходит для записи.");
constexpr qint64 kPathEnterPauseMs = 500;
// The engine's status while it writes (1) or closes the disc (4).
bool Writing(quint16 Status)
{
    return Status == 1 || Status == 4;
}

QPushButton* Button(const QString& Name, const QString& Text, QWidget* Parent)
{
    auto* b = new QPushButton(Text, Parent);
    b->setObjectName(Name);
    b->setMinimumHeight(30);
    return b;
}

// The two step pictures: a red dot while the step runs, a green tick once done.
QPixmap StepPicture(TPageImage Image)
{
    QPixmap pm(24, 24);
    // A new QPixmap holds undefined pixels, so it is cleared before painting; transparency lets
    // the page show around the shape.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (Image == TPageImage::RecImage) {
        p.setBrush(QColor(0xD0, 0x30, 0x30));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(5, 5, 14, 14));
    } else {
        // Anything but RecImage gets the tick.
        p.setPen(QPen(QColor(0x20, 0x90, 0x30), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 18), QPointF(19, 6)}));
    }
    return pm;
}

// The text about how many discs the backup needs, empty for a count of zero or less. For Count 3
// and DiskType 1 it starts "Потребуется 3 DVD ", and FormatCountWithNoun adds the noun, choosing
// among the endings "", "а" and "ов".
QString CountLabel(int Count, int DiskType)
{
    if (Count <= 0)
        return {};
    static const char* const kinds[] = {" CD ", " DVD ", " DVD9 ", " BR "};
    // The index follows the order of the entries in DiskCB. A type outside 0..3 leaves a single
    // space, so the number and the noun stay apart.
    const QString kind = DiskType >= 0 && DiskType < 4 ? QString::fromUtf8(kinds[DiskType]) : QStringLiteral(" ");
    return QStringLiteral("Потребуется ") + QString::number(Count) + kind +
           FormatCountWithNoun(QStringLiteral("диск"), Count, QString(), QStringLiteral("а"), QStringLiteral("ов"));
}

} // namespace

TFormHolvane::TFormHolvane(TFormWizard& Wizard, QWidget* Parent)
    : TWizardPage(Wizard, TWizardPageKind::Backup, Parent), FC(Wizard.Controller())
{
    setObjectName(QStringLiteral("FormHolvane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 0);
    PageControl = new QStackedWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->addWidget(BuildFilesSheet());
    PageControl->addWidget(BuildScheduleSheet());
    PageControl->addWidget(BuildDriveSheet());
    PageControl->addWidget(BuildBackupSheet());
    PageControl->addWidget(BuildDoneSheet());
    layout->addWidget(PageControl);
    // Connected after the sheets are in: the first addWidget makes its sheet current, which would
    // already emit InnerChanged during construction.
    connect(PageControl, &QStackedWidget::currentChanged, this, [this] { emit InnerChanged(); });

    // The timers are created stopped; NextPage starts them when their sheet or the backup needs
    // them.
    const auto timer = [this](int Ms, void (TFormHolvane::*Handler)()) {
        auto* t = new QTimer(this);
        t->setInterval(Ms);
        connect(t, &QTimer::timeout, this, Handler);
        return t;
    };
    TimerProgress = timer(500, &TFormHolvane::TimerProgressTimer);
    TimerComplite = timer(1000, &TFormHolvane::TimerCompliteTimer);
    WriteCDTimer = new QTimer(this);
    WriteCDTimer->setInterval(1000);
    // The lambda reads Burner when the timer fires, so it does not matter that the burner is
    // created further down.
    connect(WriteCDTimer, &QTimer::timeout, this, [this] { UpdateWriteProgress(Burner->ComponentStatus()); });
    TimerUpdateInfoDisk = timer(4500, &TFormHolvane::TimerUpdateInfoDiskTimer);

    // All four signals lead to the same SyncView, which copies the whole view state whichever part
    // of it changed.
    connect(&View, &TCompilationView::PathTextChanged, this, &TFormHolvane::SyncView);
    connect(&View, &TCompilationView::NavigationChanged, this, &TFormHolvane::SyncView);
    connect(&View, &TCompilationView::SizeTextsChanged, this, &TFormHolvane::SyncView);
    connect(&View, &TCompilationView::WaitPanelChanged, this, &TFormHolvane::SyncView);

    // Form create.
    PageControl->setCurrentIndex(TabFiles);
    Burner = new TDiscBurner(this);
    Burner->SetReplaceFile(true);
    Burner->SetVolumeID("My Disc");
    Burner->SetCacheSize(64);
    Burner->SetUDFBridge(false);
    // Both callbacks capture the page, so the burner must not outlive it; the destructor deletes
    // the burner itself for that reason.
    Burner->OnWriteDone = [this](QObject*, uint8_t, bool Failed) { BurnerWriteDone(Failed); };
    Burner->OnEraseDone = [this](QObject*, uint8_t, bool Failed) { BurnerEraseDone(Failed); };
    QString log;
    try {
        log = GetAppDataSubFolder(QStringLiteral("BURNER_LOG/voduz_bcp.log"));
    } catch (...) {
        // Without the data folder the burner works unlogged.
        LogSwallowed("TFormHolvane.FormCreate");
    }
    (void)Burner->InitializeASPI(false, QString(), log); // no drive: the list stays empty
    // The archiver keeps working through this page, so it is owned here and released before the
    // burner in the destructor.
    Archive = std::make_unique<TArchiver>();
    Archive->SetBackupPage(this);
    FPauseByWrite = false;
    PostEraseMode = 0;
    // Nothing has been navigated yet; SyncView enables the arrows once the view reports a way back
    // or forward.
    PrevBtn->setEnabled(false);
    NextBtn->setEnabled(false);
    FC.ProjectType = -1;
    // Needs the burner initialised above, since the names come from its device list. With no drive
    // the list is empty and no device is selected.
    GetDevicesNames_Data();
}

// Tears down in order of dependence: first the timers, whose handlers use the burner and the
// archiver, then the controller's pointers into this page, then the archiver, and the burner last.
TFormHolvane::~TFormHolvane()
{
    for (QTimer* t : {TimerProgress, TimerComplite, WriteCDTimer, TimerUpdateInfoDisk})
        t->stop();
    // Another page may have published its own list meanwhile. The links are cut just where they
    // still point at this page, otherwise closing it would disconnect the page now in use. The two
    // checks below follow the same rule.
    if (FC.FileListView == &FileList)
        FC.Publish(nullptr, nullptr, TPageControls{});
    if (FC.DiscTypeBox == &DiskTypes)
        FC.DiscTypeBox = nullptr;
    if (FC.HolvanePage == this)
        FC.HolvanePage = nullptr;
    Archive.reset();
    // Stops a burn that still runs and waits for its threads.
    delete Burner;
    Burner = nullptr;
}

// ---- Sheets ---------------------------------------------------------------------------

QWidget* TFormHolvane::BuildFilesSheet()
{
    QWidget* sheet = Sheet(QStringLiteral("TabFiles"), this);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 4, 0, 4);

    auto* tools = new QHBoxLayout;
    AddElementBtn = Button(QStringLiteral("AddElementBtn"), QStringLiteral("Добавить файлы"), sheet);
    DelBtn = Button(QStringLiteral("DelBtn"), QStringLiteral("Удалить"), sheet);
    ClearBtn = Button(QStringLiteral("ClearBtn"), QStringLiteral("Очистить"), sheet);
    for (QPushButton* b : {AddElementBtn, DelBtn, ClearBtn})
        tools->addWidget(b);
    tools->addStretch();
    layout->addLayout(tools);

    auto* nav = new QHBoxLayout;
    PrevBtn = new QToolButton(sheet);
    PrevBtn->setObjectName(QStringLiteral("PrevBtn"));
    PrevBtn->setArrowType(Qt::LeftArrow);
    PrevBtn->setToolTip(QStringLiteral("Назад"));
    NextBtn = new QToolButton(sheet);
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    NextBtn->setArrowType(Qt::RightArrow);
    NextBtn->setToolTip(QStringLiteral("Вперёд"));
    PathEdit = new QLineEdit(sheet);
    PathEdit->setObjectName(QStringLiteral("PathEdit"));
    // The filter passes key releases in the box to PathEditKeyUp, which acts on Enter.
    PathEdit->installEventFilter(this);
    nav->addWidget(PrevBtn);
    nav->addWidget(NextBtn);
    nav->addWidget(PathEdit, 1);
    layout->addLayout(nav);

    FilesLV = new TFileListView(FC, FileList, View, sheet);
    FilesLV->setObjectName(QStringLiteral("FilesLV"));
    // An item view receives its context menu events on the viewport, not on the view itself, so
    // the filter has to sit there.
    FilesLV->viewport()->installEventFilter(this);
    layout->addWidget(FilesLV, 1);

    ListPopup = new QMenu(this);
    ListPopup->setObjectName(QStringLiteral("ListPopup"));
    QAction* add = ListPopup->addAction(QStringLiteral("Добавить файлы"));
    QAction* del = ListPopup->addAction(QStringLiteral("Удалить"));
    ListPopup->addSeparator();
    QAction* clear = ListPopup->addAction(QStringLiteral("Очистить"));
    // The selection can change between two openings of the menu, so "Удалить" is enabled or
    // disabled anew each time it is about to show.
    connect(ListPopup, &QMenu::aboutToShow, this,
            [this, del] { del->setEnabled(FileList.SelectionModel()->hasSelection()); });

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Тип диска:"), sheet));
    DiskCB = new QComboBox(sheet);
    DiskCB->setObjectName(QStringLiteral("DiskCB"));
    DiskTypes.SetItems(
        {QStringLiteral("CD"), QStringLiteral("DVD5"), QStringLiteral("DVD9"), QStringLiteral("Blu-ray")});
    DiskTypes.SetItemIndex(0);
    BindComboBox(DiskCB, &DiskTypes);
    bottom->addWidget(DiskCB);
    bottom->addSpacing(16);
    CurrSizeLbl = new QLabel(QStringLiteral("Занимаемый объем: 0МБ"), sheet);
    CurrSizeLbl->setObjectName(QStringLiteral("CurrSizeLbl"));
    CurrSizeDriveLbl = new QLabel(sheet);
    CurrSizeDriveLbl->setObjectName(QStringLiteral("CurrSizeDriveLbl"));
    bottom->addWidget(CurrSizeLbl);
    bottom->addStretch();
    bottom->addWidget(CurrSizeDriveLbl);
    layout->addLayout(bottom);

    // The wait panel belongs to no layout: it floats over the list, and SyncView places and shows
    // it. The fixed size below gives SyncView known dimensions to centre.
    PanelWait = new QFrame(sheet);
    PanelWait->setObjectName(QStringLiteral("PanelWait"));
    PanelWait->setFrameShape(QFrame::Box);
    PanelWait->setAutoFillBackground(true);
    auto* wait = new QVBoxLayout(PanelWait);
    wait->addWidget(new QLabel(QStringLiteral("Пожалуйста, подождите."), PanelWait), 0, Qt::AlignCenter);
    PanelWait->setFixedSize(320, 60);
    PanelWait->hide();

    // The three actions are shared by the buttons and the menu. Each ends in UpdateControlStatus,
    // because the number of discs needed depends on the list just changed.
    const auto addFiles = [this] {
        // Without a dialog provider the command adds nothing and merely refreshes the controls.
        if (FC.Dialogs)
            FC.Dialogs->ShowAddFolderFiles();
        UpdateControlStatus();
    };
    const auto delFiles = [this] {
        FC.DeleteSelectedElements();
        UpdateControlStatus();
    };
    const auto clearFiles = [this] {
        FC.ClearCompilation(true);
        UpdateControlStatus();
    };
    connect(AddElementBtn, &QPushButton::clicked, this, addFiles);
    connect(add, &QAction::triggered, this, addFiles);
    connect(DelBtn, &QPushButton::clicked, this, delFiles);
    connect(del, &QAction::triggered, this, delFiles);
    connect(ClearBtn, &QPushButton::clicked, this, clearFiles);
    connect(clear, &QAction::triggered, this, clearFiles);
    connect(PrevBtn, &QToolButton::clicked, this, [this] { FC.NavigatorStep(255); });
    connect(NextBtn, &QToolButton::clicked, this, [this] { FC.NavigatorStep(1); });
    // Connected at the end, after the first index is set, so that filling the box does not start a
    // recount while the sheet is still being built. Later changes of disc type update the disc
    // count at once.
    connect(&DiskTypes, &TComboState::ItemIndexChanged, this, [this] { UpdateControlStatus(); });
    return sheet;
}

QWidget* TFormHolvane::BuildScheduleSheet()
{
    QWidget* sheet = Sheet(QStringLiteral("TabSheetInterval"), this);
    auto* panel = new QWidget(sheet);
    auto* layout = new QVBoxLayout(panel);
    CheckBoxOnceHolvane = new QCheckBox(QStringLiteral("Установить расписание для резервного копирования"), panel);
    CheckBoxOnceHolvane->setObjectName(QStringLiteral("CheckBoxOnceHolvane"));
    // The schedule controls take the check box as an argument, so it has to exist before them.
    Schedule = new THolvaneScheduleControls(CheckBoxOnceHolvane, panel);
    layout->addWidget(CheckBoxOnceHolvane);
    layout->addSpacing(8);
    layout->addWidget(Schedule);
    PageParts::PlaceCentered(sheet, panel);
    connect(CheckBoxOnceHolvane, &QCheckBox::toggled, this, [this] { UpdateControlStatus(); });
    // When the choice moves, toggled comes from the button switched off as well as from the one
    // switched on. The handler may therefore run twice for one click, so it must stay repeatable.
    for (QRadioButton* rb : {Schedule->RB1, Schedule->RB2, Schedule->RB3, Schedule->RB4, Schedule->RB5})
        connect(rb, &QAbstractButton::toggled, this, [this] { UpdateControlStatus(); });
    return sheet;
}

QWidget* TFormHolvane::BuildDriveSheet()
{
    QWidget* sheet = Sheet(QStringLiteral("TabSelectDrive"), this);
    QWidget* panel = nullptr;
    QVBoxLayout* layout = PageParts::CenteredColumn(sheet, panel);

    auto* drive = new QGroupBox(QStringLiteral("Выбор привода для записи"), panel);
    auto* grid = new QVBoxLayout(drive);
    DeviceCBBox = new QComboBox(drive);
    DeviceCBBox->setObjectName(QStringLiteral("DeviceCB"));
    BindComboBox(DeviceCBBox, &DeviceCB);
    SpeedCBBox = new QComboBox(drive);
    SpeedCBBox->setObjectName(QStringLiteral("SpeedCB"));
    SpeedCBBox->setMinimumWidth(160);
    BindComboBox(SpeedCBBox, &SpeedCB);
    EditDiskLabel = new QLineEdit(QStringLiteral("Мой диск"), drive);
    EditDiskLabel->setObjectName(QStringLiteral("EditDiskLabel"));
    EditDiskLabel->setToolTip(QStringLiteral("Введите имя диска"));
    // PartBurner reads this text for the volume it is about to burn, so the limit of 15 characters
    // holds for the label of each disc.
    EditDiskLabel->setMaxLength(15);
    BtnDriveOpenClose = Button(QStringLiteral("BtnDriveOpenClose"), QStringLiteral("Открыть привод"), drive);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(new QLabel(QStringLiteral("Привод:"), drive));
    row1->addWidget(DeviceCBBox, 1);
    row1->addWidget(BtnDriveOpenClose);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(new QLabel(QStringLiteral("Скорость:"), drive));
    row2->addWidget(SpeedCBBox);
    row2->addSpacing(16);
    row2->addWidget(new QLabel(QStringLiteral("Метка диска:"), drive));
    row2->addWidget(EditDiskLabel, 1);
    grid->addLayout(row1);
    grid->addLayout(row2);
    layout->addWidget(drive);

    auto* info = new QGroupBox(QStringLiteral("Информация о приводе и диске"), panel);
    auto* infoLayout = new QVBoxLayout(info);
    DiskInfoLbl = new QLabel(QStringLiteral("Загрузка информации о диске..."), info);
    DiskInfoLbl->setObjectName(QStringLiteral("DiskInfoLbl"));
    DiskInfoLbl->setMinimumHeight(60);
    DiskInfoLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    infoLayout->addWidget(DiskInfoLbl);
    layout->addWidget(info);

    // The index also changes when code sets it, as SetActiveDeviceClick_Data does. The focus and
    // open-list test narrows this to changes made at the box, so filling the list elsewhere does
    // not select the drive a second time.
    connect(&DeviceCB, &TComboState::ItemIndexChanged, this, [this] {
        if (DeviceCBBox->hasFocus() || DeviceCBBox->view()->isVisible())
            SetActiveDeviceClick_Data();
    });
    // QComboBox sends activated for a choice by the user, even of the entry already current.
    // Picking the same drive again thus selects it anew and rereads its speeds.
    connect(DeviceCBBox, &QComboBox::activated, this, [this] { SetActiveDeviceClick_Data(); });
    connect(BtnDriveOpenClose, &QPushButton::clicked, this, &TFormHolvane::BtnDriveOpenCloseClick);
    return sheet;
}

QWidget* TFormHolvane::BuildBackupSheet()
{
    QWidget* sheet = Sheet(QStringLiteral("sTabSheet1"), this);
    QWidget* panel = nullptr;
    QGridLayout* layout = PageParts::CenteredGrid(sheet, panel);
    PageParts::AddProgressRow(layout, 0, QStringLiteral("Резервное копирование:"), BakcupProgress,
                              QStringLiteral("BakcupProgress"), ImageBackDataProgress,
                              QStringLiteral("ImageBackDataProgress"));
    // Row 2 stays empty as the gap between the two progress rows.
    layout->setRowMinimumHeight(2, 16);
    PageParts::AddProgressRow(layout, 3, QStringLiteral("Запись диска:"), GaugeWrite, QStringLiteral("GaugeWrite"),
                              ImgWriteCD, QStringLiteral("ImgWriteCD"));
    // GaugeWrite follows the WriteGauge model that PartBurner and UpdateWriteProgress set, whereas
    // TimerProgressTimer sets BakcupProgress directly.
    BindProgressBar(GaugeWrite, &WriteGauge);
    return sheet;
}

QWidget* TFormHolvane::BuildDoneSheet()
{
    return PageParts::DoneSheet(QStringLiteral("sTabSheet2"), QStringLiteral("Резервное копирование завершено..."),
                                LabelFinalSteep, this);
}

void TFormHolvane::SyncView()
{
    // QLineEdit::setText moves the cursor to the end and drops the selection and undo history, so
    // it is called just for a text that differs. Otherwise an unrelated signal would disturb the
    // user's typing.
    if (PathEdit->text() != View.PathText())
        PathEdit->setText(View.PathText());
    PrevBtn->setEnabled(View.BackEnabled());
    NextBtn->setEnabled(View.ForwardEnabled());
    // An empty text means nothing to report; the label keeps its last value, at first "0МБ".
    if (!View.UsedSizeText().isEmpty())
        CurrSizeLbl->setText(View.UsedSizeText());
    if (View.WaitPanelVisible()) {
        QWidget* sheet = PageControl->widget(TabFiles);
        // Centres the panel over the files sheet: on a sheet 800 by 500 the 320 by 60 panel goes
        // to x = 400 - 160 = 240 and y = 250 - 30 = 220.
        PanelWait->move(sheet->width() / 2 - PanelWait->width() / 2, sheet->height() / 2 - PanelWait->height() / 2);
        PanelWait->show();
        // The list is a sibling widget and could otherwise cover the panel.
        PanelWait->raise();
    } else {
        PanelWait->hide();
    }
}

void TFormHolvane::resizeEvent(QResizeEvent* Event)
{
    TWizardPage::resizeEvent(Event);
    // No layout moves the wait panel, so it is centred again for the new size.
    SyncView();
}

bool TFormHolvane::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == PathEdit && Event->type() == QEvent::KeyRelease) {
        PathEditKeyUp(static_cast<QKeyEvent*>(Event)->key());
    } else if (Watched == FilesLV->viewport() && Event->type() == QEvent::ContextMenu) {
        ListPopup->popup(static_cast<QContextMenuEvent*>(Event)->globalPos());
        // Returning true consumes the event, so the list does not handle the same right click
        // again. The key release above is passed on to the base class.
        return true;
    }
    return TWizardPage::eventFilter(Watched, Event);
}

// Goes to the typed path on Enter, at most once per kPathEnterPauseMs. After an Enter taken at
// 10000 ms, one at 10300 is dropped and one at 10500 is taken. Dropped ones do not restart the
// pause, since the tick is stored just for those taken.
void TFormHolvane::PathEditKeyUp(int Key)
{
    if (Key != Qt::Key_Return && Key != Qt::Key_Enter)
        return;
    const qint64 now = Clock::NowMs();
    // A tick of 0 means no Enter has been taken yet, so the first one passes whatever the clock
    // shows.
    if (FPathEnterTick != 0 && now - FPathEnterTick < kPathEnterPauseMs)
        return;
    FPathEnterTick = now;
    if (FC.GoToTypedPath(PathEdit->text()))
        FC.ElementDblClick();
}

// ---- Page protocol ----------------------------------------------------------------------

void TFormHolvane::SetDockMode(int Mode)
{
    // Stored before SetStartParametrs, which passes FDockMode on to the controller.
    FDockMode = Mode;
    FC.SetProjectType(Mode);
    SetStartParametrs();
    FC.CreateTreeManager();
    FC.SetElementAddMode(eamAll);
    // These defaults stand when there is no saved project: no schedule, and the first disc type.
    int dval1 = 0;
    QString dval2;
    int diskType = 0;
    bool once = false;
    QString project;
    try {
        project = HolvaneProjectPath();
    } catch (...) {
        // Without the data folder there is no saved project: the page starts empty.
        LogSwallowed("TFormHolvane.SetDockMode");
    }
    if (!project.isEmpty() && QFileInfo::exists(project)) {
        // A project the settings dialog made holds the schedule alone: the
        // loader then answers false but has read the schedule values.
        if (FC.LoadBackupProject(project, dval1, dval2, diskType, once))
            FC.LoadBackupList();
    }
    // The controls are filled after the load whatever it answered, because a project with the
    // schedule alone still brings these values.
    CheckBoxOnceHolvane->setChecked(once);
    // An index the box does not have falls back to the first entry: with four types, a stored 7
    // becomes 0.
    DiskTypes.SetItemIndex(diskType >= 0 && diskType < DiskTypes.Count() ? diskType : 0);
    Schedule->SetControlEnables(dval1, dval2);
    UpdateControlStatus();
}

// Attaches the shared controller to this page's list, view and disc type box. The destructor
// undoes these links, so a new pointer handed out here needs its counterpart there.
void TFormHolvane::SetStartParametrs()
{
    TPageControls controls;
    controls.WaitPanel = controls.PathBox = controls.UsedSizeLabel = true;
    controls.BackButton = controls.ForwardButton = controls.ListPopup = true;
    FC.Publish(&FileList, &View, controls);
    // This page shows the number of discs as text and has no fill bar, so a bar left by another
    // page must not be updated from here.
    FC.DiscFillBar = nullptr;
    FC.DiscTypeBox = &DiskTypes;
    FC.HolvanePage = this;
    FC.SetProjectType(FDockMode);
    FC.SetListPopupMode(FDockMode);
    FC.SelectDiskTypeByMedia();
}

int TFormHolvane::InnerIndex() const
{
    return PageControl->currentIndex();
}

void TFormHolvane::SetInnerIndex(int Index)
{
    PageControl->setCurrentIndex(Index);
}

bool TFormHolvane::TakesDropsNow() const
{
    return PageControl->currentIndex() == TabFiles;
}

// Switches the sheet and then refreshes its controls; UpdateControlStatus goes by the current
// index, so it has to come after the switch.
void TFormHolvane::GoTo(int Sheet)
{
    PageControl->setCurrentIndex(Sheet);
    Wizard().UpdateCaption(FDockMode);
    // Lets the new sheet paint before the caller goes on: NextPage starts the whole backup right
    // after showing the progress sheet.
    Clock::ProcessMessages();
    UpdateControlStatus();
}

// Does the step of the current sheet and returns false on every path, since the page changes its
// inner sheets itself through GoTo.
bool TFormHolvane::NextPage()
{
    TWizardBurnState& state = Wizard().State;
    switch (PageControl->currentIndex()) {
    case TabFiles:
        if (!FC.HasNewElements(FDockMode)) {
            Prompt().MessageBox(sAddBackupFiles, sProductName, MB_OK | MB_ICONINFORMATION);
            state.ButtonNext.SetEnabled(true);
            return false;
        }
        state.ButtonNext.SetEnabled(true);
        // The disc is polled for the drive sheet alone.
        TimerUpdateInfoDisk->stop();
        GoTo(TabSheetInterval);
        return false;
    case TabSheetInterval: {
        state.ButtonNext.SetEnabled(false);
        const int kind = Schedule->CheckedKind();
        const QString text = Schedule->ScheduleText(kind);
        QString project;
        try {
            project = HolvaneProjectPath();
        } catch (...) {
            // Without the data folder the schedule cannot be kept; the backup itself goes on.
            LogSwallowed("TFormHolvane.NextPage");
        }
        if (!project.isEmpty())
            FC.SaveBackupProject(project, kind, text, DiskTypes.ItemIndex(), CheckBoxOnceHolvane->isChecked());
        const qint64 max = MaxVolumeSizeForDiscType(DiskTypes.ItemIndex());
        // A type without a known size gives no positive limit, and the archiver keeps the one it
        // has.
        if (max > 0)
            Archive->FMaxSize = max;
        Archive->FUseCompress = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Selecting a drive resets FDiskState to 0, so GoTo below shows the drive sheet with Next
        // off. TimerUpdateInfoDiskTimer then reads the disc and turns Next on if it can be used.
        SetActiveDeviceClick_Data();
        QApplication::restoreOverrideCursor();
        TimerUpdateInfoDisk->start();
        GoTo(TabSelectDrive);
        // The first look at the disc need not wait for the timer.
        TimerUpdateInfoDiskTimer();
        return false;
    }
    case TabSelectDrive: {
        // Coming back to this sheet and pressing Next again must not add the files a second time
        // to the list of the earlier try.
        Archive->FItems.clear();
        FC.ExportBackupList(&Archive->FItems);
        if (Archive->FItems.isEmpty()) {
            Prompt().MessageBox(sAddBackupFiles, sProductName, MB_OK | MB_ICONWARNING);
            UpdateControlStatus();
            return false;
        }
        if (DeclinesRewrite()) {
            state.ButtonNext.SetEnabled(true);
            return false;
        }
        // The user has just accepted the disc in the drive, or it holds nothing to lose.
        // PartBurner uses this answer up for the first volume and asks again for the following
        // ones.
        FRewriteAnswered = true;
        state.ButtonNext.SetEnabled(false);
        // The poll must not query the drive or switch Next while the backup runs. The progress
        // timers start before the archiver, since the call below returns when the work is over.
        TimerUpdateInfoDisk->stop();
        TimerComplite->start();
        TimerProgress->start();
        WriteCDTimer->start();
        // An earlier run that was aborted leaves these flags raised, and they would stop the new
        // one at once.
        AbortedByUser = false;
        Stopper = false;
        Archive->Stopper = false;
        GoTo(TabBackup);
        // The main window's items stay disabled during the backup; TimerCompliteTimer enables them
        // again.
        if (FC.Wizard)
            FC.Wizard->MainItemRENABLE(false);
        try {
            Archive->StartBackUpData();
        } catch (const std::exception& e) {
            Prompt().MessageBox(QString::fromLocal8Bit(e.what()), sAttention, MB_OK | MB_ICONERROR);
        }
        UpdateControlStatus();
        // The archiver has ended: the done sheet follows as soon as the
        // wizard's handler has returned, without waiting for the timer.
        QTimer::singleShot(0, this, [this] { TimerCompliteTimer(); });
        return false;
    }
    default:
        state.ButtonNext.SetEnabled(true);
        TimerUpdateInfoDisk->stop();
        // From the progress sheet (3) this goes on to the closing sheet (4); on 4 the test 4 < 4
        // fails and the page stays.
        if (PageControl->currentIndex() < PageControl->count() - 1)
            GoTo(PageControl->currentIndex() + 1);
        return false;
    }
}

// Returns false on the files sheet alone, where there is no inner sheet to go back to. True means
// the page dealt with the click, be it by stepping back, by aborting or because the user declined
// to abort.
bool TFormHolvane::BackPage()
{
    const int sheet = PageControl->currentIndex();
    if (Writing(Burner->ComponentStatus())) {
        if (Prompt().MessageBox(sAbortWriteQuestion, sProductName, MB_YESNO | MB_ICONQUESTION) != ModalResult::mrYes)
            return true;
        // Set before the abort, because BurnerWriteDone reads it to tell a stop by the user from a
        // failed burn. That handler also raises Archive->Stopper.
        AbortedByUser = true;
        Burner->AbortOperation();
    } else if (sheet == TabBackup) {
        if (Prompt().MessageBox(sAbortBackupQuestion, sProductName, MB_YESNO | MB_ICONQUESTION) != ModalResult::mrYes)
            return true;
        AbortBackup();
    }
    if (sheet <= TabSelectDrive) {
        TimerUpdateInfoDisk->stop();
        Wizard().State.ButtonNext.SetEnabled(true);
    }
    if (sheet == TabFiles)
        return false;
    // The drive sheet (2) goes back to the schedule (1). From the progress sheet there is no step
    // back: after an abort TimerCompliteTimer shows the closing sheet once the archiver reports
    // its end.
    if (sheet < TabBackup)
        GoTo(sheet - 1);
    return true;
}

// Ends the backup without asking; BackPage puts the question before it calls this.
void TFormHolvane::AbortBackup()
{
    AbortedByUser = true;
    if (Writing(Burner->ComponentStatus()))
        Burner->AbortOperation();
    // The writer waits on the burn's flag or on its stop request: either ends the wait.
    Archive->Stopper = true;
}

void TFormHolvane::UpdateControlStatus()
{
    TWizardBurnState& state = Wizard().State;
    switch (PageControl->currentIndex()) {
    case TabFiles:
        // Despite its name, the result of GetDiscFillPercent is used here as a number of discs: 2
        // reads as two discs, and 0 clears the label.
        CurrSizeDriveLbl->setText(CountLabel(FC.GetDiscFillPercent(DiskTypes.ItemIndex()), DiskTypes.ItemIndex()));
        state.ButtonNext.SetEnabled(true);
        break;
    case TabSheetInterval:
        Schedule->UpdateControlStatus();
        state.ButtonNext.SetEnabled(true);
        break;
    case TabSelectDrive:
        // FDiskState 2 is a usable disc. The state is 0 just after a drive was selected and 1 when
        // its disc cannot be used, and both keep Next off.
        state.ButtonNext.SetEnabled(FDiskState == 2);
        break;
    // On the progress and closing sheets Next is left as NextPage and TimerCompliteTimer set it.
    default:
        break;
    }
    FC.UpdateDiskProgress();
}

bool TFormHolvane::ScheduleChecked() const
{
    return CheckBoxOnceHolvane->isChecked();
}

void TFormHolvane::ShowBackupImage(TPageImage Image)
{
    ImageBackDataProgress->setPixmap(StepPicture(Image));
}

void TFormHolvane::ShowWriteImage(TPageImage Image)
{
    ImgWriteCD->setPixmap(StepPicture(Image));
}

// ---- Drive and disc ---------------------------------------------------------------------

void TFormHolvane::GetDevicesNames_Data()
{
    // The choice is kept by position across the refill. Without one, and with several drives, the
    // drive remembered in the registry is looked up by name.
    const int selected = DeviceCB.ItemIndex();
    QStringList names;
    for (int i = 0; i < Burner->DeviceCount(); ++i)
        names << DisplayNameFromDescription(Burner->GetDeviceName(uint8_t(i)));
    DeviceCB.SetItems(names);
    if (selected >= 0 && selected < names.size()) {
        DeviceCB.SetItemIndex(selected);
    } else if (names.size() > 1) {
        TRegistry registry;
        // indexOf gives -1 when the remembered drive is gone, and SetActiveDeviceClick_Data below
        // then takes the first one.
        if (OpenAppRegistryKey(&registry))
            DeviceCB.SetItemIndex(int(names.indexOf(registry.ReadString(QStringLiteral("LastActiveDevice")))));
    }
    SetActiveDeviceClick_Data();
}

void TFormHolvane::SetActiveDeviceClick_Data()
{
    // A missing or outdated index falls back to the first drive; with an empty list the index
    // stays negative and the burner is not touched.
    if ((DeviceCB.ItemIndex() < 0 || DeviceCB.ItemIndex() >= DeviceCB.Count()) && DeviceCB.Count() > 0)
        DeviceCB.SetItemIndex(0);
    if (DeviceCB.ItemIndex() < 0)
        return;
    SetActiveDevice_Data(DeviceCB.ItemIndex());
    GetSpeedsClick_Data();
}

void TFormHolvane::SetActiveDevice_Data(int NumDevice)
{
    // The engine numbers drives with one byte: without this check 256 would wrap to 0 and select
    // the wrong drive.
    if (NumDevice < 0 || NumDevice > 255)
        return;
    (void)Burner->SelectDevice(uint8_t(NumDevice));
    // Nothing is known about the disc of the newly selected drive, so an earlier "ready" must not
    // keep Next enabled.
    FDiskState = 0;
    TRegistry registry;
    // GetDevicesNames_Data compares this with the names in the box, so the displayed text is
    // stored and not the index, which shifts when drives come and go.
    if (OpenAppRegistryKey(&registry))
        registry.WriteString(QStringLiteral("LastActiveDevice"), DeviceCB.Text(NumDevice));
}

void TFormHolvane::GetSpeedsClick_Data()
{
    const int index = SpeedCB.ItemIndex();
    const QStringList items = SpeedBoxItems(ProbeWriteSpeeds(*Burner, true));
    SpeedCB.SetItems(items);
    // Keeps the chosen position if the new list still has it: index 3 of 5 items stays 3, index 6
    // becomes 0, and an empty list gives -1.
    SpeedCB.SetItemIndex(index >= 0 && index < items.size() ? index : (items.isEmpty() ? -1 : 0));
    SpeedCB.SetEnabled(FDiskState != 1);
}

void TFormHolvane::ApplyChosenSpeed()
{
    const int factor = SpeedFactorFromText(SpeedCB.SelectedText());
    // A text without a positive factor leads to a request of 0; otherwise the factor is converted
    // with the unit of the medium in the drive.
    const quint16 request = factor > 0 ? SpeedRequest(factor, SpeedUnitOfMedium(Burner->DiscIs())) : 0;
    Burner->SetDeviceSpeed(0, request);
}

TDiscUse TFormHolvane::VolumeDiscUse(TMedium Medium)
{
    if (Medium == mtUNKNOWN || !Burner->DeviceIsBurner())
        return TDiscUse::None;
    // Every volume's disc is quick-erased before its burn: a closed
    // rewritable disc is as good as a blank one.
    return DiscUse(*Burner, Medium, FDockMode);
}

// Sorts the disc for PartBurner: 0 is not ready, 1 unsuitable, 2 usable. The codes are not those
// of FDiskState, where 1 covers both unusable cases.
int TFormHolvane::DiskMSG()
{
    const TMedium medium = Burner->DiscIs();
    if (medium == mtCDROM)
        return Burner->DeviceIsBurner() && Burner->Writable() ? 1 : 0;
    return VolumeDiscUse(medium) == TDiscUse::None ? 0 : 2;
}

bool TFormHolvane::GetDiskInfoHolvane()
{
    const TMedium medium = Burner->DiscIs();
    const TDiscUse use = VolumeDiscUse(medium);
    if (use != TDiscUse::None) {
        // The speeds are probed when a disc becomes ready, not at each poll while it stays so. The
        // state is set first, because GetSpeedsClick_Data enables the box according to it.
        const bool wasReady = FDiskState == 2;
        FDiskState = 2;
        if (!wasReady)
            GetSpeedsClick_Data();
        SpeedCB.SetEnabled(true);
        // The size is blocks times 2048 bytes, so 2295104 blocks make 4700372992 bytes. Widening
        // to qint64 before the multiplication keeps such sizes from overflowing 32 bits.
        DiskInfoLbl->setText(DiscUseLine(use) + QStringLiteral("\nТип диска: ") + DiscTypeText(medium) +
                             QStringLiteral("\nОбщий объём диска: ") +
                             FormatSizeText(qint64(DiscBlocks(*Burner, use)) * 2048));
        return true;
    }
    // Leaving state 2 also makes the next usable disc count as new, so its speeds are probed again
    // for the box emptied here.
    FDiskState = 1;
    DiskInfoLbl->setText(medium == mtCDROM ? sDiscUnsuitable : sDiscNotReady);
    SpeedCB.Clear();
    SpeedCB.SetEnabled(false);
    return false;
}

void TFormHolvane::BtnDriveOpenCloseClick()
{
    try {
        (void)Burner->EjectMedium(true);
    } catch (...) {
        // A tray that does not open leaves the page as it was.
        LogSwallowed("TFormHolvane.BtnDriveOpenCloseClick");
    }
}

// True when the disc holds data and the user does not agree to lose it. A disc without data raises
// no question.
bool TFormHolvane::DeclinesRewrite()
{
    const TMedium medium = Burner->DiscIs();
    const bool overwritable = medium == mtDVDPLUSRW || medium == mtDVDRAM || medium == mtDVDRWRO || medium == mtBDRE;
    // For the media listed above the size of the volume on the disc decides; for the others it is
    // the number of sessions.
    const bool holdsData = overwritable ? ISOVolumeSize(Burner->Device) > 0 : Burner->SessionsOnDisc() > 0;
    if (!holdsData)
        return false;
    // With no dialog provider nobody can agree, so the answer counts as a refusal.
    const int answer = FC.BurnDialogs ? FC.BurnDialogs->AskRewrite() : ModalResult::mrCancel;
    // Every volume's disc is erased before its burn: "write over" and
    // "erase first" come to the same.
    return answer != ModalResult::mrYes && answer != ModalResult::mrAll;
}

// ---- Timers -----------------------------------------------------------------------------

void TFormHolvane::TimerUpdateInfoDiskTimer()
{
    // Stopped while the disc is read, so the handler is not entered again should events be
    // processed meanwhile, and a full interval passes after each look.
    TimerUpdateInfoDisk->stop();
    Wizard().State.ButtonNext.SetEnabled(GetDiskInfoHolvane());
    // Once another sheet is shown the poll ends by itself; NextPage starts it again on the way to
    // the drive sheet.
    if (PageControl->currentIndex() == TabSelectDrive)
        TimerUpdateInfoDisk->start();
}

void TFormHolvane::TimerProgressTimer()
{
    // The total is the size of the whole file tree, or 0 when there is no tree. With 300 of 1200
    // bytes done the bar shows 25.
    const qint64 total = FC.CompilationTree ? FC.CompilationTree->Root()->Size : 0;
    // Nothing to measure: 0 % until the backup has ended.
    const int percent = total > 0 ? int(std::lround(double(Archive->Progress_Bytes()) / double(total) * 100.0))
                                  : (Archive->Complite() ? 100 : 0);
    // The archiver's count can pass the total: 1260 of 1200 bytes would be 105 and is shown as
    // 100.
    BakcupProgress->setValue(std::clamp(percent, 0, 100));
    // Lets the bar repaint while the archiver keeps the thread busy.
    Clock::ProcessMessages();
}

void TFormHolvane::TimerCompliteTimer()
{
    // Reached from the timer and from the single shot in NextPage. Whichever comes second finds
    // the closing sheet already shown and does nothing.
    if (!Archive->Complite() || PageControl->currentIndex() == TabDone)
        return;
    // The timers stop before the last progress update, because that update processes messages and
    // a pending tick could otherwise enter here again.
    TimerComplite->stop();
    TimerProgress->stop();
    WriteCDTimer->stop();
    TimerProgressTimer();
    TWizardBurnState& state = Wizard().State;
    state.ButtonNext.SetEnabled(false);
    state.ButtonBack.SetEnabled(false);
    state.ButtonCancel.SetCaption(sDone);
    state.ButtonCancel.SetEnabled(true);
    // Next stays off: the wizard's Next handler may still be on its way out.
    state.BlockBtn = true;
    PageControl->setCurrentIndex(TabDone);
    // The done sheet is no step of its own: the count stays at its last step.
    state.SetStepCurrent(TabDone);
    Wizard().UpdateCaption(FDockMode);
    if (FC.Wizard)
        FC.Wizard->MainItemRENABLE(true);
}

void TFormHolvane::UpdateWriteProgress(quint16 ComponentStatus)
{
    if (!Writing(ComponentStatus))
        return;
    // The maximum goes first, so that the position falls into the range of the current image.
    WriteGauge.SetMax(int(Burner->ImageSize()));
    WriteGauge.SetPosition(int(Burner->BlocksWritten()));
}

// ---- One volume ---------------------------------------------------------------------------

bool TFormHolvane::PartBurner(const QString& FileName)
{
    // Burns one volume file and returns true once the burn has started, not when it is done: the
    // end comes through BurnerWriteDone, which sets FLastBurnSucceeded and lowers FPauseByWrite.
    // False means nothing is being written.
    if (!QFileInfo(FileName).isFile())
        return false;
    PostEraseMode = 0;
    FLastBurnSucceeded = false;
    // Repeats until a usable disc lies in the drive and may be overwritten, or the user gives up
    // the backup. Answering "no" to the abort question goes round again and checks the disc anew.
    for (;;) {
        FLastDiskMSG = DiskMSG();
        if (FLastDiskMSG == 2) {
            // The drive sheet has asked about the first volume's disc; any
            // other disc may hold files too and gets the same question.
            if (std::exchange(FRewriteAnswered, false) || !DeclinesRewrite())
                break;
            // A disc the user wants to keep is treated like an unsuitable one, so the prompt asks
            // for another.
            FLastDiskMSG = 1;
        }
        // The disc may be changed at the prompt, so an answer given for the earlier one no longer
        // counts.
        FRewriteAnswered = false;
        TFormInsertnNewDataDisk prompt(this);
        prompt.LabelMSG->setText(FLastDiskMSG == 0 ? sDiscNotReady : sDiscUnsuitable);
        if (ShowModalForm(prompt) == ModalResult::mrOk) {
            // The disc lies in the tray the last volume's burn opened: it closes.
            (void)Burner->LoadMedium(false);
            continue;
        }
        if (Prompt().MessageBox(sAbortBackupQuestion, sProductName, MB_YESNO | MB_ICONQUESTION) == ModalResult::mrYes) {
            // Raising Stopper and lowering FPauseByWrite leaves the archiver nothing to wait for
            // before the wizard's cancel handling runs.
            Archive->Stopper = true;
            FPauseByWrite = false;
            Wizard().ButtonCancelClick();
            return false;
        }
    }

    TWizardBurnState& state = Wizard().State;
    // Set before the erase starts, because BurnerEraseDone clears it and may come early; set
    // afterwards, it could stay up and WaitForErase would not end. It is cleared below as well for
    // a disc that refused the erase.
    FC.ErasePending = true;
    state.ButtonCancel.SetEnabled(false);
    // A write-once blank disc refuses the erase and is written all the same.
    if (Burner->EraseDisc(true))
        WaitForErase();
    FC.ErasePending = false;
    state.ButtonCancel.SetEnabled(true);

    Burner->SetVolumeIDW(EditDiskLabel->text());
    // The bar still shows the end of the previous volume.
    WriteGauge.SetMax(0);
    WriteGauge.SetPosition(0);
    // Raised before Burn for the same reason: BurnerWriteDone lowers it, and a burn that ended
    // quickly would otherwise be waited for without end.
    FPauseByWrite = true;
    // The engine's list still holds the previous volume, which would be written again along with
    // this one.
    Burner->ClearAll();
    ApplyChosenSpeed();
    // The steps depend on each other, and the first that fails skips the rest: the file is put in
    // the disc's root, the image prepared, the burn started.
    if (!Burner->InsertFileW(QStringLiteral("\\"), FileName) || Burner->Prepare() == 0 || !Burner->Burn()) {
        // Nothing is being written: the volume stays with the writer.
        FPauseByWrite = false;
        return false;
    }
    // BurnerWriteDone stopped this timer at the end of the previous volume.
    WriteCDTimer->start();
    return true;
}

bool TFormHolvane::WaitForErase()
{
    // The timeout is the largest an int holds, so in practice the wait ends when BurnerEraseDone
    // clears ErasePending.
    return Clock::WaitUntil([this] { return !FC.ErasePending; }, std::numeric_limits<int>::max(), 50);
}

// Records the outcome in PostEraseMode: 1 for success or a failure without a real error text, 2
// for a reported error. After an abort by the user it stays at the 0 set by PartBurner.
void TFormHolvane::BurnerEraseDone(bool EraseFailed)
{
    if (!EraseFailed) {
        PostEraseMode = 1;
    } else if (AbortedByUser) {
        Prompt().MessageBox(sOperationAbortedByUser, sAttention, MB_OK | MB_ICONERROR);
    } else {
        const QString error = Burner->ErrorStringW();
        PostEraseMode = error.isEmpty() || error == QStringLiteral("Unknown/No Error!") ? 1 : 2;
    }
    QApplication::restoreOverrideCursor();
    // Cleared last: this releases WaitForErase, and the outcome has to be settled by then.
    FC.ErasePending = false;
}

// Settles one burn: it ejects a disc that came out well, stores the result and releases the
// waiting writer. An abort by the user also stops the archiver; another failure stops the engine
// and gives the wizard its buttons back.
void TFormHolvane::BurnerWriteDone(bool WriteFailed)
{
    const bool failed = WriteFailed || FC.BurnAborted;
    // The tray opens for the next disc; PartBurner closes it again when the user confirms the
    // prompt.
    if (!failed)
        (void)Burner->EjectMedium(true);
    if (failed && AbortedByUser) {
        Prompt().MessageBox(sOperationAbortedByUser, sAttention, MB_OK | MB_ICONERROR);
        Stopper = true;
    }
    WriteCDTimer->stop();
    // Stored before FPauseByWrite falls, so whoever waits for that flag finds the result of this
    // burn and not of the one before.
    FLastBurnSucceeded = !failed;
    if (AbortedByUser) {
        // The writer must not wait for a burn that will never count.
        Archive->Stopper = true;
        FPauseByWrite = false;
        return;
    }
    FPauseByWrite = false;
    QString text;
    FC.UpdateBurnProgress(text);
    if (failed) {
        Wizard().TimerPlayer->stop();
        // A status other than 0 means the engine has not come to rest after the failure, so it is
        // told to stop.
        if (Burner->ComponentStatus() != 0)
            Burner->AbortOperation();
        FC.EnableWizardButtons(true);
    }
}
