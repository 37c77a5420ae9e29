/*
 * Runs the data-files page as a stack of three sheets: the file list, the autorun choice and the
 * image file. The list sheet holds the controls and their models, the page keeps its own pointers
 * and references to them, and the controller FC does the work on the compilation. SetDockMode has
 * to run before the page is used, since the mode it stores decides the starting sheet, the next
 * step and whether dropped files are taken. Autorun texts flow from View into the edit boxes, and
 * CheckAutorunChoice reads them back when the user steps forward.
 */
#include "shell/DlgSelectFiles.h"

#include "compilation/PreInterfaceUnit.h"
#include "compilation/widgets/FileListView.h"
#include "compilation/widgets/UDiskProgressView.h"
#include "compilation/widgets/WizardBurnStateView.h"
#include "foundation/AppRegistry.h"
#include "foundation/VLTypes.h"
#include "foundation/ZelLocalization.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "shell/CompilationListSheet.h"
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

// Counted from the last Enter that was acted on, so an Enter that comes too early does not
// lengthen the pause.
constexpr qint64 kPathEnterPauseMs = 4000;

} // namespace

// PageSelectFiles has to be created first: FileList, View and DiskTypes are references taken from
// it, and members are initialised in the order of their declaration. The sheet gets the mode
// through a function because SetDockMode sets it only after construction.
TFormSelectFiles::TFormSelectFiles(TFormWizard& Wizard, QWidget* Parent)
    : TWizardPage(Wizard, TWizardPageKind::Files, Parent),
      PageSelectFiles(new TCompilationListSheet(
          Wizard.Controller(), [this] { return FDockMode; }, this)),
      FileList(PageSelectFiles->FileList), View(PageSelectFiles->View), DiskTypes(PageSelectFiles->DiskTypes),
      FC(Wizard.Controller())
{
    setObjectName(QStringLiteral("FormSelectFiles"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 0);
    PageControlFiles = new QStackedWidget(this);
    PageControlFiles->setObjectName(QStringLiteral("PageControlFiles"));
    // The order of these three calls gives the sheets their numbers, which must match SheetFiles
    // 0, SheetAutorun 1 and SheetISO 2.
    PageControlFiles->addWidget(BuildFilesSheet());
    PageControlFiles->addWidget(BuildAutorunSheet());
    PageControlFiles->addWidget(BuildISOSheet());
    layout->addWidget(PageControlFiles);
    PageControlFiles->setCurrentIndex(SheetFiles);
    // Connected only after the sheets are in: adding the first one makes it current, and that must
    // not emit InnerChanged from the constructor.
    connect(PageControlFiles, &QStackedWidget::currentChanged, this, [this] { emit InnerChanged(); });
    connect(&View, &TCompilationView::AutorunTextsChanged, this, &TFormSelectFiles::SyncView);
}

TFormSelectFiles::~TFormSelectFiles()
{
    try {
        // An exception that left the destructor would end the program, so whatever closing the
        // project throws stops here.
        FC.CloseProjectQuery(false);
    } catch (...) {
        // Nothing can be reported from a destructor.
        LogSwallowed("TFormSelectFiles.Destroy");
    }
}

TCompilationListSheet* TFormSelectFiles::BuildFilesSheet()
{
    // The sheet already exists from the initialiser list. The page only copies its pointers, so
    // they are good as long as the sheet lives.
    TCompilationListSheet* sheet = PageSelectFiles;
    sheet->setObjectName(QStringLiteral("PageSelectFiles"));
    AddElementBtn = sheet->AddElementBtn;
    DelBtn = sheet->DelBtn;
    ClearBtn = sheet->ClearBtn;
    SavePrjBtn = sheet->SavePrjBtn;
    OpenPrjBtn = sheet->OpenPrjBtn;
    PrevBtn = sheet->PrevBtn;
    NextBtn = sheet->NextBtn;
    PathEdit = sheet->PathEdit;
    FilesLV = sheet->FilesLV;
    CurrSizeLbl = sheet->CurrSizeLbl;
    FreeSizeLbl = sheet->FreeSizeLbl;
    DiskCB = sheet->DiskCB;
    SizeProgress = sheet->SizeProgress;
    PanelWait = sheet->PanelWait;
    ListPopup = sheet->ListPopup;
    // The data tasks may leave the disc type to the medium.
    QStringList types = DiskTypes.Items();
    DiskTypes.SetItems(types << QStringLiteral("Авто"));
    // Index 4 is the fifth entry, which is the one just appended when the sheet came with four
    // types. The list has to be extended before the index is set.
    DiskTypes.SetItemIndex(4);
    // The path box takes a typed folder.
    PathEdit->installEventFilter(this);
    // activated fires only for a choice made by the user, so setting the index from code does not
    // run DiskCBChange.
    connect(DiskCB, &QComboBox::activated, this, [this] { DiskCBChange(); });
    return sheet;
}

QWidget* TFormSelectFiles::BuildAutorunSheet()
{
    PageSelectAutorun = new QWidget(this);
    PageSelectAutorun->setObjectName(QStringLiteral("PageSelectAutorun"));
    auto* outer = new QVBoxLayout(PageSelectAutorun);
    auto* panel = new QWidget(PageSelectAutorun);
    panel->setFixedWidth(560);
    auto* layout = new QVBoxLayout(panel);
    // Edit and Button are references to the member pointers, which the call fills in. The click
    // handler copies the button pointer, since the reference parameter is gone once the call
    // returns.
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

    // One menu serves both buttons; FPopupTag remembers which of them opened it.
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
    AutorunFileEdit->setText(View.AutorunProgramText());
    AutorunImgEdit->setText(View.AutorunIconText());
}

bool TFormSelectFiles::eventFilter(QObject* Watched, QEvent* Event)
{
    // By the time a key is released the edit has handled its press, so text() already holds what
    // was typed. The event is still passed on, whatever was done with it here.
    if (Watched == PathEdit && Event->type() == QEvent::KeyRelease)
        PathEditKeyUp(static_cast<QKeyEvent*>(Event)->key());
    return TWizardPage::eventFilter(Watched, Event);
}

// ---- The page protocol ----------------------------------------------------------------

void TFormSelectFiles::SetDockMode(int Mode)
{
    // Stored first, because SetStartParametrs hands FDockMode on to the controller.
    FDockMode = Mode;
    if (Mode == 2) {
        // Appending goes onto the disc in the drive: its type is known.
        QStringList items = DiskTypes.Items();
        // Takes off the entry that BuildFilesSheet appended. It counts on running once per page; a
        // second call with mode 2 would remove a real disc type.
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
    // Also runs again after an autorun file was picked, so each step here has to bear being
    // repeated.
    FC.SetProjectType(FDockMode);
    TPageControls all;
    all.WaitPanel = all.PathBox = all.OpenProjectDialog = all.SaveProjectDialog = true;
    all.UsedSizeLabel = all.FreeSizeLabel = all.BackButton = all.ForwardButton = true;
    all.AutorunDialogs = all.AutorunEdits = all.ListPopup = true;
    PageSelectFiles->Publish(all);
    FC.SetListEditMode(false);
    FC.SetListPopupMode(FDockMode);
    FC.SelectDiskTypeByMedia();
}

// Returns true when the step was used up inside the page or refused, and false when the page is
// finished. Mode 1 takes two steps: the first shows the autorun sheet and returns true, the second
// returns false. The other modes return false straight from the file list.
bool TFormSelectFiles::NextPage()
{
    switch (PageControlFiles->currentIndex()) {
    case SheetFiles:
        // With mode 2 the disc to append to is already in a drive, so the drive box is locked.
        Wizard().State.DeviceCB.SetEnabled(FDockMode != 2);
        if (FDockMode == 1) {
            // Elements may have been removed from the list since the choice was made, so it is
            // checked before the sheet shows it.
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
        // Tested again here because the file may have gone since it was picked; isFile also
        // refuses a folder.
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

// The same walk as BackPage with a number as the answer: 6 where that returns true for a step
// between sheets, 2 where it returns false on the image sheet. A change to one has to be made in
// both.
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
    // Before SetDockMode the mode is -1, so nothing is accepted yet; mode 9 is left out, as it
    // starts on the image sheet.
    return (FDockMode == 0 || FDockMode == 1 || FDockMode == 2 || FDockMode == 10) &&
           PageControlFiles->currentIndex() == SheetFiles;
}

bool TFormSelectFiles::OpenProjectClick()
{
    // Goes through the button, so a disabled button does nothing, though the answer is true all
    // the same.
    OpenPrjBtn->click();
    return true;
}

// ---- Autorun, image file, path box ------------------------------------------------------

void TFormSelectFiles::CheckAutorunChoice()
{
    // A choice is either an element of the compilation, by Id, or a file on disk, by Path, and
    // each is checked on its own. With Id 7 still in the list and a text that is no file, Path is
    // emptied while Id and the box stay. With Id 7 missing and an existing file, Id becomes -1 and
    // Path stays. The box is cleared only when both are lost.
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
    // popup returns at once, before anything is chosen, so the tag has to be kept for
    // AutorunMenuChoice.
    FPopupTag = Tag;
    PopupMenuExec->popup(Button->mapToGlobal(QPoint(0, Button->height())));
}

void TFormSelectFiles::AutorunMenuChoice(bool FromDisk)
{
    FC.SelectAutorunFile(FPopupTag == 2, FromDisk);
    // The page publishes its controls and modes again before the navigator is asked to step.
    SetStartParametrs();
    FC.NavigatorStep(0);
}

void TFormSelectFiles::ISOSelectBtnClick()
{
    const QString file = Prompt().ChooseOpenFile(QString(), QString(), QStringLiteral("ISO9660 Image Files (*.iso)"));
    // A cancelled chooser leaves the earlier image in place. NextPage reads the path from State,
    // not from the edit box.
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
    // A tick of 0 means that no Enter has been handled yet. After one at 10000 ms, another at
    // 13999 is ignored and one at 14000 is taken.
    if (FC.PathEnterTick != 0 && now - FC.PathEnterTick < kPathEnterPauseMs)
        return;
    if (FC.GoToTypedPath(PathEdit->text()))
        FC.ElementDblClick();
    // Set even if the path was not accepted. The time is the one read on entry, so the time spent
    // on going to the folder counts towards the pause.
    FC.PathEnterTick = now;
}

void TFormSelectFiles::DiskCBChange()
{
    FC.UpdateDiskProgress();
    // Only the first entry is saved from here; the others just refresh the bar.
    if (DiskTypes.ItemIndex() == 0)
        FC.SaveDiskTypeIndex(0);
}
