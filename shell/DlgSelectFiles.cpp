#include "shell/DlgSelectFiles.h"

#include "compilation/PreInterfaceUnit.h"
#include "compilation/widgets/FileListView.h"
#include "compilation/widgets/UDiskProgressView.h"
#include "compilation/widgets/WizardBurnStateView.h"
#include "foundation/VLTypes.h"
#include "foundation/ZelLocalization.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "shell/DlgWizard.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace MessageBoxFlags;

namespace {

constexpr qint64 kPathEnterPauseMs = 4000;

QPushButton* ToolButton(const QString& Name, const QString& Text, QWidget* Parent)
{
    auto* b = new QPushButton(Text, Parent);
    b->setObjectName(Name);
    b->setMinimumHeight(30);
    return b;
}

} // namespace

TFormSelectFiles::TFormSelectFiles(TFormWizard& Wizard, QWidget* Parent)
    : TWizardPage(Wizard, TWizardPageKind::Files, Parent), FC(Wizard.Controller())
{
    setObjectName(QStringLiteral("FormSelectFiles"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 0);
    PageControlFiles = new QStackedWidget(this);
    PageControlFiles->setObjectName(QStringLiteral("PageControlFiles"));
    PageControlFiles->addWidget(BuildFilesSheet());
    PageControlFiles->addWidget(BuildAutorunSheet());
    PageControlFiles->addWidget(BuildISOSheet());
    layout->addWidget(PageControlFiles);
    PageControlFiles->setCurrentIndex(SheetFiles);
    PrevBtn->setEnabled(false);
    NextBtn->setEnabled(false);
    connect(PageControlFiles, &QStackedWidget::currentChanged, this, [this] { emit InnerChanged(); });

    connect(&View, &TCompilationView::PathTextChanged, this, &TFormSelectFiles::SyncView);
    connect(&View, &TCompilationView::NavigationChanged, this, &TFormSelectFiles::SyncView);
    connect(&View, &TCompilationView::SizeTextsChanged, this, &TFormSelectFiles::SyncView);
    connect(&View, &TCompilationView::WaitPanelChanged, this, &TFormSelectFiles::SyncView);
    connect(&View, &TCompilationView::AutorunTextsChanged, this, &TFormSelectFiles::SyncView);
}

TFormSelectFiles::~TFormSelectFiles()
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

QWidget* TFormSelectFiles::BuildFilesSheet()
{
    PageSelectFiles = new QWidget(this);
    PageSelectFiles->setObjectName(QStringLiteral("PageSelectFiles"));
    auto* layout = new QVBoxLayout(PageSelectFiles);
    layout->setContentsMargins(0, 4, 0, 4);

    auto* tools = new QHBoxLayout;
    AddElementBtn = ToolButton(QStringLiteral("AddElementBtn"), QStringLiteral("Добавить файлы"), PageSelectFiles);
    DelBtn = ToolButton(QStringLiteral("DelBtn"), QStringLiteral("Удалить"), PageSelectFiles);
    ClearBtn = ToolButton(QStringLiteral("ClearBtn"), QStringLiteral("Очистить"), PageSelectFiles);
    SavePrjBtn = ToolButton(QStringLiteral("SavePrjBtn"), QStringLiteral("Сохранить проект"), PageSelectFiles);
    OpenPrjBtn = ToolButton(QStringLiteral("OpenPrjBtn"), QStringLiteral("Открыть проект"), PageSelectFiles);
    for (QPushButton* b : {AddElementBtn, DelBtn, ClearBtn})
        tools->addWidget(b);
    tools->addStretch();
    tools->addWidget(SavePrjBtn);
    tools->addWidget(OpenPrjBtn);
    layout->addLayout(tools);

    auto* nav = new QHBoxLayout;
    PrevBtn = new QToolButton(PageSelectFiles);
    PrevBtn->setObjectName(QStringLiteral("PrevBtn"));
    PrevBtn->setArrowType(Qt::LeftArrow);
    PrevBtn->setToolTip(QStringLiteral("Назад"));
    NextBtn = new QToolButton(PageSelectFiles);
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    NextBtn->setArrowType(Qt::RightArrow);
    NextBtn->setToolTip(QStringLiteral("Вперёд"));
    PathEdit = new QLineEdit(PageSelectFiles);
    PathEdit->setObjectName(QStringLiteral("PathEdit"));
    PathEdit->installEventFilter(this);
    nav->addWidget(PrevBtn);
    nav->addWidget(NextBtn);
    nav->addWidget(PathEdit, 1);
    layout->addLayout(nav);

    FilesLV = new TFileListView(FC, FileList, View, PageSelectFiles);
    FilesLV->setObjectName(QStringLiteral("FilesLV"));
    FilesLV->setContextMenuPolicy(Qt::DefaultContextMenu);
    FilesLV->viewport()->installEventFilter(this);
    layout->addWidget(FilesLV, 1);

    ListPopup = new QMenu(this);
    ListPopup->setObjectName(QStringLiteral("ListPopup"));
    QAction* newFolder = ListPopup->addAction(sNewFolder);
    ListPopup->addSeparator();
    QAction* add = ListPopup->addAction(QStringLiteral("Добавить файлы"));
    add->setObjectName(QStringLiteral("MIAddElement"));
    ListPopup->addSeparator();
    QAction* del = ListPopup->addAction(QStringLiteral("Удалить"));
    del->setObjectName(QStringLiteral("MIDel"));
    QAction* rename = ListPopup->addAction(QStringLiteral("Переименовать"));
    ListPopup->addSeparator();
    QAction* clear = ListPopup->addAction(QStringLiteral("Очистить"));
    clear->setObjectName(QStringLiteral("MIClear"));
    connect(ListPopup, &QMenu::aboutToShow, this, [this, del, rename] {
        const bool selected = FileList.SelectionModel()->hasSelection();
        del->setEnabled(selected);
        rename->setEnabled(selected);
    });

    auto* bottom = new QHBoxLayout;
    DiskCB = new QComboBox(PageSelectFiles);
    DiskCB->setObjectName(QStringLiteral("DiskCB"));
    DiskTypes.SetItems({QStringLiteral("CD"), QStringLiteral("DVD5"), QStringLiteral("DVD9"), QStringLiteral("Blu-ray"),
                        QStringLiteral("Авто")});
    DiskTypes.SetItemIndex(4);
    BindComboBox(DiskCB, &DiskTypes);
    SizeProgress = new TDiskProgressView(PageSelectFiles);
    SizeProgress->setObjectName(QStringLiteral("SizeProgress"));
    SizeProgress->setFixedHeight(44);
    auto* sizes = new QVBoxLayout;
    CurrSizeLbl = new QLabel(PageSelectFiles);
    CurrSizeLbl->setObjectName(QStringLiteral("CurrSizeLbl"));
    FreeSizeLbl = new QLabel(PageSelectFiles);
    FreeSizeLbl->setObjectName(QStringLiteral("FreeSizeLbl"));
    sizes->addWidget(CurrSizeLbl);
    sizes->addWidget(FreeSizeLbl);
    auto* typeBox = new QVBoxLayout;
    typeBox->addWidget(new QLabel(QStringLiteral("Тип диска:"), PageSelectFiles));
    typeBox->addWidget(DiskCB);
    bottom->addLayout(typeBox);
    bottom->addWidget(SizeProgress, 1);
    bottom->addLayout(sizes);
    layout->addLayout(bottom);

    PanelWait = new QFrame(PageSelectFiles);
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
    connect(AddElementBtn, &QPushButton::clicked, this, addFiles);
    connect(add, &QAction::triggered, this, addFiles);
    connect(DelBtn, &QPushButton::clicked, this, [this] { FC.DeleteSelectedElements(); });
    connect(del, &QAction::triggered, this, [this] { FC.DeleteSelectedElements(); });
    connect(ClearBtn, &QPushButton::clicked, this, [this] { FC.ClearCompilation(true); });
    connect(clear, &QAction::triggered, this, [this] { FC.ClearCompilation(true); });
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
    return PageSelectFiles;
}

QWidget* TFormSelectFiles::BuildAutorunSheet()
{
    PageSelectAutorun = new QWidget(this);
    PageSelectAutorun->setObjectName(QStringLiteral("PageSelectAutorun"));
    auto* outer = new QVBoxLayout(PageSelectAutorun);
    auto* panel = new QWidget(PageSelectAutorun);
    panel->setFixedWidth(560);
    auto* layout = new QVBoxLayout(panel);
    const auto group = [&](const QString& Title, QLineEdit*& Edit, QPushButton*& Button, int Tag) {
        auto* box = new QGroupBox(Title, panel);
        auto* row = new QHBoxLayout(box);
        Edit = new QLineEdit(box);
        Edit->setReadOnly(true);
        Button = new QPushButton(QStringLiteral("Обзор"), box);
        row->addWidget(Edit, 1);
        row->addWidget(Button);
        layout->addWidget(box);
        connect(Button, &QPushButton::clicked, this, [this, Tag, Button] { ShowAutorunMenu(Tag, Button); });
    };
    group(QStringLiteral("Файл для автозапуска"), AutorunFileEdit, LoadAutorunFileBtn, 1);
    group(QStringLiteral("Иконка для диска"), AutorunImgEdit, LoadAutorunImgBtn, 2);
    AutorunFileEdit->setObjectName(QStringLiteral("AutorunFileEdit"));
    AutorunImgEdit->setObjectName(QStringLiteral("AutorunImgEdit"));
    outer->addStretch();
    outer->addWidget(panel, 0, Qt::AlignHCenter);
    outer->addStretch();

    PopupMenuExec = new QMenu(this);
    QAction* v1 = PopupMenuExec->addAction(QStringLiteral("Выбрать файл в проводнике"));
    v1->setObjectName(QStringLiteral("V1"));
    QAction* n1 = PopupMenuExec->addAction(QStringLiteral("Добавленные файлы"));
    n1->setObjectName(QStringLiteral("N1"));
    connect(v1, &QAction::triggered, this, [this] { AutorunMenuChoice(true); });
    connect(n1, &QAction::triggered, this, [this] { AutorunMenuChoice(false); });
    return PageSelectAutorun;
}

QWidget* TFormSelectFiles::BuildISOSheet()
{
    PageSelectISO = new QWidget(this);
    PageSelectISO->setObjectName(QStringLiteral("PageSelectISO"));
    auto* outer = new QVBoxLayout(PageSelectISO);
    auto* panel = new QWidget(PageSelectISO);
    panel->setFixedWidth(600);
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(new QLabel(QStringLiteral("Выберите ISO-файл:"), panel));
    auto* row = new QHBoxLayout;
    ISOSelectEdit = new QLineEdit(panel);
    ISOSelectEdit->setObjectName(QStringLiteral("ISOSelectEdit"));
    ISOSelectEdit->setReadOnly(true);
    ISOSelectEdit->setPlaceholderText(QStringLiteral("[Не выбрано]"));
    ISOSelectBtn = new QPushButton(QStringLiteral("Обзор..."), panel);
    ISOSelectBtn->setObjectName(QStringLiteral("ISOSelectBtn"));
    row->addWidget(ISOSelectEdit, 1);
    row->addWidget(ISOSelectBtn);
    layout->addLayout(row);
    auto* hint = new QLabel(QStringLiteral("В данном режиме вы можете записать имеющийся ISO-файл на диск.\n"
                                           "Для этого выберите его."),
                            panel);
    hint->setStyleSheet(QStringLiteral("color: #505050;"));
    layout->addSpacing(8);
    layout->addWidget(hint);
    outer->addStretch();
    outer->addWidget(panel, 0, Qt::AlignHCenter);
    outer->addStretch();
    connect(ISOSelectBtn, &QPushButton::clicked, this, [this] { ISOSelectBtnClick(); });
    return PageSelectISO;
}

void TFormSelectFiles::SyncView()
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
        PanelWait->move(PageSelectFiles->width() / 2 - PanelWait->width() / 2,
                        PageSelectFiles->height() / 2 - PanelWait->height() / 2);
        PanelWait->show();
        PanelWait->raise();
    } else {
        PanelWait->hide();
    }
    AutorunFileEdit->setText(View.AutorunProgramText());
    AutorunImgEdit->setText(View.AutorunIconText());
}

void TFormSelectFiles::resizeEvent(QResizeEvent* Event)
{
    TWizardPage::resizeEvent(Event);
    SyncView();
}

bool TFormSelectFiles::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == PathEdit && Event->type() == QEvent::KeyRelease) {
        PathEditKeyUp(static_cast<QKeyEvent*>(Event)->key());
    } else if (Watched == FilesLV->viewport() && Event->type() == QEvent::ContextMenu) {
        ListPopup->popup(static_cast<QContextMenuEvent*>(Event)->globalPos());
        return true;
    }
    return TWizardPage::eventFilter(Watched, Event);
}

// ---- The page protocol ----------------------------------------------------------------

void TFormSelectFiles::SetDockMode(int Mode)
{
    FDockMode = Mode;
    if (Mode == 2) {
        // Appending goes onto the disc in the drive: its type is known.
        QStringList items = DiskTypes.Items();
        items.removeLast();
        DiskTypes.SetItems(items);
    }
    SetStartParametrs();
    FC.CreateTreeManager();
    FC.SetElementAddMode(eamAll);
    if (Mode == 9)
        PageControlFiles->setCurrentIndex(SheetISO);
}

void TFormSelectFiles::SetStartParametrs()
{
    FC.SetProjectType(FDockMode);
    TPageControls all;
    all.WaitPanel = all.PathBox = all.OpenProjectDialog = all.SaveProjectDialog = true;
    all.UsedSizeLabel = all.FreeSizeLabel = all.BackButton = all.ForwardButton = true;
    all.AutorunDialogs = all.AutorunEdits = all.ListPopup = true;
    FC.Publish(&FileList, &View, all);
    FC.DiscFillBar = &SizeProgress->Bar();
    FC.DiscTypeBox = &DiskTypes;
    FC.SetListEditMode(false);
    FC.SetListPopupMode(FDockMode);
    FC.SelectDiskTypeByMedia();
}

bool TFormSelectFiles::NextPage()
{
    switch (PageControlFiles->currentIndex()) {
    case SheetFiles:
        Wizard().State.DeviceCB.SetEnabled(FDockMode != 2);
        if (FDockMode == 1) {
            CheckAutorunChoice();
            PageControlFiles->setCurrentIndex(SheetAutorun);
            return true;
        }
        return false;
    case SheetAutorun:
        CheckAutorunChoice();
        return false;
    default: {
        const QString iso = Wizard().State.ISOFileName;
        const bool missing = iso.isEmpty() || !QFileInfo(iso).isFile();
        if (missing)
            Prompt().MessageBox(sNoIsoFileChosen, sAttention, MB_OK | MB_ICONINFORMATION);
        // Burning an image needs no compilation.
        FC.CloseProjectQuery(false);
        return missing;
    }
    }
}

bool TFormSelectFiles::BackPage()
{
    switch (PageControlFiles->currentIndex()) {
    case SheetFiles:
        return FC.AskSaveProjectOnBack(false, false);
    case SheetAutorun:
        PageControlFiles->setCurrentIndex(SheetFiles);
        return true;
    default:
        return false;
    }
}

int TFormSelectFiles::BackPage_Int()
{
    switch (PageControlFiles->currentIndex()) {
    case SheetFiles:
        return FC.AskSaveProjectOnBackInt(false, false);
    case SheetAutorun:
        PageControlFiles->setCurrentIndex(SheetFiles);
        return 6;
    default:
        return 2;
    }
}

int TFormSelectFiles::InnerIndex() const
{
    return PageControlFiles->currentIndex();
}

void TFormSelectFiles::SetInnerIndex(int Index)
{
    PageControlFiles->setCurrentIndex(Index);
}

bool TFormSelectFiles::TakesDropsNow() const
{
    return (FDockMode == 0 || FDockMode == 1 || FDockMode == 2 || FDockMode == 10) &&
           PageControlFiles->currentIndex() == SheetFiles;
}

bool TFormSelectFiles::OpenProjectClick()
{
    OpenPrjBtn->click();
    return true;
}

// ---- Autorun, image file, path box ------------------------------------------------------

void TFormSelectFiles::CheckAutorunChoice()
{
    const auto take = [this](const QString& Text, QString& Path, int& Id, QLineEdit* Edit) {
        Path = Text;
        if (Id <= 0 || FC.IsElementMissing(Id))
            Id = -1;
        if (Path.isEmpty() || !QFileInfo(Path).isFile())
            Path.clear();
        if (Id == -1 && Path.isEmpty())
            Edit->clear();
    };
    take(AutorunFileEdit->text(), FC.AutorunProgramPath, FC.AutorunProgramId, AutorunFileEdit);
    take(AutorunImgEdit->text(), FC.AutorunIconPath, FC.AutorunIconId, AutorunImgEdit);
}

void TFormSelectFiles::ShowAutorunMenu(int Tag, QWidget* Button)
{
    FPopupTag = Tag;
    PopupMenuExec->popup(Button->mapToGlobal(QPoint(0, Button->height())));
}

void TFormSelectFiles::AutorunMenuChoice(bool FromDisk)
{
    FC.SelectAutorunFile(FPopupTag == 2, FromDisk);
    SetStartParametrs();
    FC.NavigatorStep(0);
}

void TFormSelectFiles::ISOSelectBtnClick()
{
    const QString file = Prompt().ChooseOpenFile(QString(), QString(), QStringLiteral("ISO9660 Image Files (*.iso)"));
    if (file.isEmpty())
        return;
    Wizard().State.ISOFileName = file;
    ISOSelectEdit->setText(file);
}

void TFormSelectFiles::PathEditKeyUp(int Key)
{
    const qint64 now = Clock::NowMs();
    FC.PathKeyTick = now;
    if (Key != Qt::Key_Return && Key != Qt::Key_Enter)
        return;
    if (FC.PathEnterTick != 0 && now - FC.PathEnterTick < kPathEnterPauseMs)
        return;
    if (FC.GoToTypedPath(PathEdit->text()))
        FC.ElementDblClick();
    FC.PathEnterTick = now;
}

void TFormSelectFiles::DiskCBChange()
{
    FC.UpdateDiskProgress();
    if (DiskTypes.ItemIndex() == 0)
        FC.SaveDiskTypeIndex(0);
}
