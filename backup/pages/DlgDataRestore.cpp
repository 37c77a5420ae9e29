/*
 * Runs the restore page of the wizard as five stacked sheets: choose the source, tick files, set
 * options, watch progress, done. NextPage drives them: it finds or copies the volume, has
 * TArchiver fill RestoreList, and FillTreeFolders turns that flat list into tree nodes. Ticks end
 * up in each entry's Restore flag, while Cheked holds a folder's own tick. A node's number indexes
 * FolderListEnables, FNodeItems and FChildren alike, so the three must grow together. FUpdating
 * marks changes made by code, so that the item signals they cause are ignored.
 */
#include "backup/pages/DlgDataRestore.h"

#include "backup/pages/PageParts.h"

#include "backup/Compressor.h"
#include "backup/DlgRestoreBadList.h"
#include "backup/DlgSelectLastArchive.h"
#include "compilation/PreInterfaceUnit.h"
#include "compilation/widgets/WizardBurnStateView.h"
#include "engine/MmcCommands.h"
#include "engine/dbeDiscBurner.h"
#include "foundation/AppRegistry.h"
#include "foundation/OtherBuns.h"
#include "foundation/UserFolders.h"
#include "foundation/ZelLocalization.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/ModalForm.h"
#include "platform/Prompt.h"
#include "shell/CompilationListSheet.h"
#include "shell/DlgWizard.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace MessageBoxFlags;
using PageParts::Sheet;

namespace {

const QString sNoBackupOnDrive = QStringLiteral("В выбранном приводе файлов резервного копирования не найдено.");
const QString sNoRestoreFile = QStringLiteral("Не найден файл для восстановления.");
// Followed by the reason on the next line.
const QString sRestoreSourceUnreadable = QStringLiteral("Не удалось прочитать файл резервного копирования:");
const QString sNothingChosen =
    QStringLiteral("Для продолжения восстановления должны быть выбраны файлы/папки на восстановление");
const QString sEmptyTarget = QStringLiteral("Путь для восстановления файлов не может быть пустым");
const QString sMissingTarget =
    QStringLiteral("Путь для восстановления файлов не существует. Проверьте путь и попробуйте еще раз");

void Info(const QString& Text)
{
    Prompt().MessageBox(Text, sProductName, MB_OK | MB_ICONINFORMATION);
}

QRadioButton* Radio(const QString& Name, const QString& Text, QWidget* Parent)
{
    auto* b = new QRadioButton(Text, Parent);
    b->setObjectName(Name);
    return b;
}

// An archived path as the user reads it: this system's entries with "/".
QString DisplayPath(const QString& ArchivePath)
{
    // "\home\a" is shown as "/home/a", while "C:\Data" does not begin with a backslash and stays
    // as it is.
    if (ArchivePath.startsWith(u'\\'))
        return QString(ArchivePath).replace(u'\\', u'/');
    return ArchivePath;
}

QString ShortDate(const QDateTime& Value)
{
    return Value.isValid() ? QLocale().toString(Value.date(), QLocale::ShortFormat) : QString();
}

// The last part of an archived path.
QString NameOf(const QString& ArchivePath)
{
    const QStringList parts = SplitArchivePath(ArchivePath);
    // An empty list has no last(), so a path without parts gives an empty name.
    return parts.isEmpty() ? QString() : parts.last();
}

} // namespace

TFormDataRestore::TFormDataRestore(TFormWizard& Wizard, QWidget* Parent)
    : TWizardPage(Wizard, TWizardPageKind::Restore, Parent), FC(Wizard.Controller())
{
    setObjectName(QStringLiteral("FormDataRestore"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 0);
    PageControl = new QStackedWidget(this);
    // The order of these calls fixes the sheet indexes, which TabSelectData to TabDone must match:
    // setCurrentIndex, GoTo and the switch in NextPage use them as positions in the stack.
    PageControl->addWidget(BuildSelectSheet());
    PageControl->addWidget(BuildFilesSheet());
    PageControl->addWidget(BuildParamsSheet());
    PageControl->addWidget(BuildRestoreSheet());
    PageControl->addWidget(BuildDoneSheet());
    layout->addWidget(PageControl);
    // Connected after the sheets are in, because adding the first widget already changes the
    // current index and would emit InnerChanged from a half-built page.
    connect(PageControl, &QStackedWidget::currentChanged, this, [this] { emit InnerChanged(); });

    TimerProgress = new QTimer(this);
    TimerProgress->setInterval(500);
    connect(TimerProgress, &QTimer::timeout, this, &TFormDataRestore::TimerProgressTimer);
    TimerComplite = new QTimer(this);
    TimerComplite->setInterval(1000);
    connect(TimerComplite, &QTimer::timeout, this, &TFormDataRestore::TimerCompliteTimer);

    // Form create.
    FShowSteep2 = false;
    PageControl->setCurrentIndex(TabSelectData);
    Archive = std::make_unique<TArchiver>();
    Archive->SetRestorePage(this);
    FC.ProjectType = -1;
    FAbortedByUser = false;
}

TFormDataRestore::~TFormDataRestore()
{
    TimerProgress->stop();
    TimerComplite->stop();
    // A copy of the disc's volume may still lie in the data folder when the page closes before the
    // restore; it goes with the page.
    DropDiscCopy();
}

// ---- Sheets ---------------------------------------------------------------------------

QWidget* TFormDataRestore::BuildSelectSheet()
{
    QWidget* sheet = Sheet(QStringLiteral("TabSelectData"), this);
    auto* box = new QGroupBox(QStringLiteral("Выберите привод или файл для восстановления"), sheet);
    box->setMinimumWidth(560);
    auto* grid = new QGridLayout(box);
    RB_Drive = Radio(QStringLiteral("RB_Drive"), QStringLiteral("Диск"), box);
    RB_Drive->setChecked(true);
    DeviceCB = new QComboBox(box);
    DeviceCB->setObjectName(QStringLiteral("DeviceCB"));
    // The box is tied to Wizard().State.DeviceCB; FindVolumeOnDrive reads the choice from that
    // state, not from the widget.
    BindComboBox(DeviceCB, &Wizard().State.DeviceCB);
    BtnDriveOpenClose = new QPushButton(QStringLiteral("Открыть привод"), box);
    BtnDriveOpenClose->setObjectName(QStringLiteral("BtnDriveOpenClose"));
    RB_Path = Radio(QStringLiteral("RB_Path"), QStringLiteral("Файл"), box);
    EditHolvanePath = new QLineEdit(box);
    EditHolvanePath->setObjectName(QStringLiteral("EditHolvanePath"));
    EditHolvanePath->setPlaceholderText(QStringLiteral("[Не выбрано]"));
    // Set by hand because RB_Drive was ticked before sync was connected, so no toggled signal has
    // run it yet.
    EditHolvanePath->setEnabled(false);
    ISOSelectBtn = new QPushButton(QStringLiteral("Обзор..."), box);
    ISOSelectBtn->setObjectName(QStringLiteral("ISOSelectBtn"));
    grid->addWidget(RB_Drive, 0, 0);
    grid->addWidget(DeviceCB, 0, 1);
    grid->addWidget(BtnDriveOpenClose, 0, 2);
    grid->addWidget(RB_Path, 1, 0);
    grid->addWidget(EditHolvanePath, 1, 1);
    grid->addWidget(ISOSelectBtn, 1, 2);
    grid->setColumnStretch(1, 1);
    PageParts::PlaceCentered(sheet, box);

    const auto sync = [this] {
        EditHolvanePath->setEnabled(RB_Path->isChecked());
        DeviceCB->setEnabled(RB_Drive->isChecked());
    };
    connect(RB_Drive, &QRadioButton::toggled, this, sync);
    connect(RB_Path, &QRadioButton::toggled, this, sync);
    // activated comes from the user's choice alone, not from setCurrentIndex, so filling the list
    // does not switch the source back to the drive.
    connect(DeviceCB, &QComboBox::activated, this, [this] {
        RB_Drive->setChecked(true);
        FC.ApplySelectedDevice();
    });
    connect(ISOSelectBtn, &QPushButton::clicked, this, &TFormDataRestore::ISOSelectBtnClick);
    connect(BtnDriveOpenClose, &QPushButton::clicked, this, &TFormDataRestore::BtnDriveOpenCloseClick);
    return sheet;
}

QWidget* TFormDataRestore::BuildFilesSheet()
{
    QWidget* sheet = Sheet(QStringLiteral("sTabSheet3"), this);
    auto* layout = new QHBoxLayout(sheet);
    layout->setContentsMargins(0, 4, 0, 4);
    TreeViewFiles = new QTreeWidget(sheet);
    TreeViewFiles->setObjectName(QStringLiteral("TreeViewFiles"));
    TreeViewFiles->setHeaderHidden(true);
    TreeViewFiles->setIndentation(14);
    TreeViewFiles->setMinimumWidth(220);
    FilesLV = new QTreeWidget(sheet);
    FilesLV->setObjectName(QStringLiteral("FilesLV"));
    FilesLV->setRootIsDecorated(false);
    FilesLV->setHeaderLabels({QStringLiteral("Имя"), QStringLiteral("Дата изменения"), QStringLiteral("Размер"),
                              QStringLiteral("Путь к файлу")});
    FilesLV->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    FilesLV->setColumnWidth(0, 300);
    FilesLV->setColumnWidth(1, 130);
    FilesLV->setColumnWidth(2, 100);
    layout->addWidget(TreeViewFiles, 1);
    layout->addWidget(FilesLV, 3);

    // PanelWait belongs to the page and not to a sheet's layout, so ShowWait can lay it over
    // whichever sheet is shown.
    PanelWait = NewListWaitPanel(this);

    connect(TreeViewFiles, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item) { TreeItemChanged(Item); });
    connect(TreeViewFiles, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
        if (!FUpdating && Item)
            SelectNode(Item->data(0, Qt::UserRole).toInt());
    });
    connect(FilesLV, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item) { ListItemChanged(Item); });
    connect(FilesLV, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* Item) { OpenListFolder(FilesLV->indexOfTopLevelItem(Item)); });
    return sheet;
}

QWidget* TFormDataRestore::BuildParamsSheet()
{
    QWidget* sheet = Sheet(QStringLiteral("TabSheet"), this);
    QWidget* panel = nullptr;
    QVBoxLayout* layout = PageParts::CenteredColumn(sheet, panel);
    auto* modes = new QGroupBox(QStringLiteral("Дополнительные параметры восстановления"), panel);
    auto* modesLayout = new QVBoxLayout(modes);
    RB_DT0 = Radio(QStringLiteral("RB_DT0"), QStringLiteral("Заменить все файлы"), modes);
    RB_DT1 = Radio(QStringLiteral("RB_DT1"), QStringLiteral("Не заменять файлы"), modes);
    RB_DT2 = Radio(QStringLiteral("RB_DT2"), QStringLiteral("Заменять только более старые файлы"), modes);
    RB_DT3 = Radio(QStringLiteral("RB_DT3"), QStringLiteral("Заменять только более новые файлы"), modes);
    RB_DT0->setChecked(true);
    for (QRadioButton* b : {RB_DT0, RB_DT1, RB_DT2, RB_DT3})
        modesLayout->addWidget(b);
    layout->addWidget(modes);
    auto* target = new QGroupBox(QStringLiteral("Путь восстановления из резервной копии"), panel);
    auto* targetLayout = new QGridLayout(target);
    RB_OriginalPath =
        Radio(QStringLiteral("RB_OriginalPath"), QStringLiteral("Восстанавливать по оригинальному пути"), target);
    RB_NotOriginalPath =
        Radio(QStringLiteral("RB_NotOriginalPath"), QStringLiteral("Восстанавливать по следующему пути"), target);
    RB_OriginalPath->setChecked(true);
    EditNotOriginalPath = new QLineEdit(target);
    EditNotOriginalPath->setObjectName(QStringLiteral("EditNotOriginalPath"));
    // Read-only so that the path comes from the folder dialog; NextPage still checks it, since the
    // folder may be gone by then.
    EditNotOriginalPath->setReadOnly(true);
    EditNotOriginalPath->setToolTip(QStringLiteral("Укажите путь с помощью кнопки \"Обзор...\""));
    sBitBtn2 = new QPushButton(QStringLiteral("Обзор..."), target);
    sBitBtn2->setObjectName(QStringLiteral("sBitBtn2"));
    targetLayout->addWidget(RB_OriginalPath, 0, 0, 1, 2);
    targetLayout->addWidget(RB_NotOriginalPath, 1, 0, 1, 2);
    targetLayout->addWidget(EditNotOriginalPath, 2, 0);
    targetLayout->addWidget(sBitBtn2, 2, 1);
    layout->addWidget(target);
    connect(sBitBtn2, &QPushButton::clicked, this, &TFormDataRestore::NotOriginalPathBrowseClick);
    return sheet;
}

QWidget* TFormDataRestore::BuildRestoreSheet()
{
    QWidget* sheet = Sheet(QStringLiteral("TabSheet2"), this);
    QWidget* panel = nullptr;
    QGridLayout* layout = PageParts::CenteredGrid(sheet, panel);
    PageParts::AddProgressRow(layout, 0, QStringLiteral("Восстановление:"), BakcupProgress,
                              QStringLiteral("BakcupProgress"), BackUpImageProgress,
                              QStringLiteral("BackUpImageProgress"));
    return sheet;
}

QWidget* TFormDataRestore::BuildDoneSheet()
{
    return PageParts::DoneSheet(QStringLiteral("sTabSheet1"), QStringLiteral("Восстановление завершено..."),
                                LabelFinalSteep, this);
}

// ---- Page protocol ----------------------------------------------------------------------

void TFormDataRestore::SetDockMode(int Mode)
{
    FDockMode = Mode;
    FC.ProjectType = Mode;
    SetStartParametrs();
}

void TFormDataRestore::SetStartParametrs()
{
    TPageControls controls;
    controls.WaitPanel = true;
    FC.Publish(nullptr, nullptr, controls);
    FC.SetProjectType(FDockMode);
    FC.SetListPopupMode(FDockMode);
}

int TFormDataRestore::InnerIndex() const
{
    return PageControl->currentIndex();
}

void TFormDataRestore::SetInnerIndex(int Index)
{
    PageControl->setCurrentIndex(Index);
}

void TFormDataRestore::GoTo(int Sheet)
{
    PageControl->setCurrentIndex(Sheet);
    Wizard().UpdateCaption(FDockMode);
}

// Each ShowWait(true) needs one ShowWait(false): Qt stacks override cursors, and a missing restore
// would leave the wait cursor on the whole application.
void TFormDataRestore::ShowWait(bool On)
{
    if (On) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        PanelWait->move(width() / 2 - PanelWait->width() / 2, height() / 2 - PanelWait->height() / 2);
        PanelWait->show();
        PanelWait->raise();
        // Lets the panel paint now, because the work that follows runs on this same thread.
        Clock::ProcessMessages();
    } else {
        PanelWait->hide();
        QApplication::restoreOverrideCursor();
    }
}

void TFormDataRestore::DropFiles(const QStringList& Paths)
{
    if (Paths.isEmpty())
        return;
    // Only the first path is used. Ticking RB_Path makes NextPage take the edit box's text instead
    // of searching the drive.
    RB_Path->setChecked(true);
    EditHolvanePath->setText(Paths.first());
    ArchivePath = Paths.first();
}

// Advances within the page: each path returns false, and the sheet changes through GoTo. A missing
// source, an empty selection or an unusable target shows a message and leaves the sheet as it is,
// so the user can correct the choice and press Next again.
bool TFormDataRestore::NextPage()
{
    TWizardBurnState& state = Wizard().State;
    switch (PageControl->currentIndex()) {
    case TabSelectData: {
        // A copy from an earlier visit of this step is not the source any more.
        DropDiscCopy();
        if (RB_Drive->isChecked()) {
            const QString found = FindVolumeOnDrive();
            if (found.isEmpty()) {
                Info(sNoBackupOnDrive);
                return false;
            }
            ArchivePath = found;
        } else {
            // The edit box is read here rather than the path kept by the browse button, so a path
            // typed by hand counts too.
            ArchivePath = EditHolvanePath->text();
        }
        // Refuses an empty path, a folder, and a file that has gone since it was chosen.
        if (ArchivePath.isEmpty() || !QFileInfo(ArchivePath).isFile()) {
            Info(sNoRestoreFile);
            return false;
        }
        ShowWait(true);
        bool read = false;
        QString failure;
        // Reading and tree building stay inside the try, so that ShowWait(false) below is reached
        // on failure too.
        try {
            read = Archive->FillRestoreList(ArchivePath);
            if (read) {
                FillTreeFolders();
                TreeViewFiles->expandAll();
                GoTo(TabFiles);
            }
        } catch (...) {
            // The backup could not be read: the user learns why and may choose another file.
            read = false;
            failure = sRestoreSourceUnreadable + u'\n' + DescribeCurrentException();
        }
        // More than one node means there is something besides the computer root. The root's first
        // child is selected, so the list opens on a drive or on "/" rather than on the root.
        if (read && FNodeItems.size() > 1) {
            try {
                TreeViewFiles->setFocus();
                const int first = FChildren[0].empty() ? 0 : FChildren[0].front();
                SelectNode(first);
                FShowSteep2 = true;
            } catch (...) {
                // The tree is there; only the first selection is missing, which a click gives.
                LogSwallowed("TFormDataRestore.NextPage");
            }
        }
        // On success the copy must stay, because the later sheets pass the same ArchivePath to the
        // archiver. On failure nothing will read it again.
        if (!read)
            DropDiscCopy();
        // The wait state ends before the message box, which would otherwise open under the wait
        // cursor.
        ShowWait(false);
        if (!failure.isEmpty())
            Prompt().MessageBox(failure, sAttention, MB_OK | MB_ICONERROR);
        return false;
    }
    case TabFiles:
        if (Archive->RestoreListUpdate(ArchivePath))
            GoTo(TabParams);
        else
            Info(sNothingChosen);
        return false;
    case TabParams: {
        if (RB_NotOriginalPath->isChecked()) {
            const QString target = EditNotOriginalPath->text().trimmed();
            if (target.isEmpty()) {
                Info(sEmptyTarget);
                return false;
            }
            if (!QFileInfo(target).isDir()) {
                Info(sMissingTarget);
                return false;
            }
        }
        GoTo(TabRestore);
        // The timers start and the buttons are locked before StartRestoreData, which runs inside
        // this call: events handled meanwhile may move the progress bar but must not start a
        // second restore through Next.
        TimerComplite->start();
        TimerProgress->start();
        state.ButtonNext.SetEnabled(false);
        state.ButtonBack.SetEnabled(false);
        state.BlockBtn = true;
        if (FC.Wizard)
            FC.Wizard->MainItemRENABLE(false);
        Archive->RestorePathOriginal = RB_OriginalPath->isChecked();
        if (!Archive->RestorePathOriginal)
            Archive->RestorePath = EditNotOriginalPath->text();
        // 0 replaces all files, 1 replaces none, 2 replaces older ones and 3 newer ones, in the
        // order of the radio buttons.
        Archive->RestoreDTType = RB_DT1->isChecked() ? 1 : RB_DT2->isChecked() ? 2 : RB_DT3->isChecked() ? 3 : 0;
        QString failure;
        try {
            Archive->StartRestoreData(ArchivePath);
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        // The copy is dropped only once StartRestoreData has returned, since ArchivePath may name
        // it.
        DropDiscCopy();
        if (!failure.isEmpty())
            Prompt().MessageBox(failure, sAttention, MB_OK | MB_ICONERROR);
        // The done sheet follows once the wizard's handler has returned.
        QTimer::singleShot(0, this, [this] { TimerCompliteTimer(); });
        return false;
    }
    default:
        // The progress sheet ends up here; on the last sheet the test keeps the index from passing
        // the end.
        if (PageControl->currentIndex() < PageControl->count() - 1)
            GoTo(PageControl->currentIndex() + 1);
        return false;
    }
}

bool TFormDataRestore::BackPage()
{
    const int sheet = PageControl->currentIndex();
    if (sheet == TabSelectData)
        return false;
    GoTo(sheet - 1);
    Wizard().State.ButtonNext.SetEnabled(true);
    return true;
}

void TFormDataRestore::AbortRestore()
{
    FAbortedByUser = true;
    Archive->Stopper = true;
}

// ---- Source -----------------------------------------------------------------------------

QString TFormDataRestore::FindVolumeOnDrive()
{
    TComboState& drives = Wizard().State.DeviceCB;
    // With drives present but none chosen the first one is taken; with no drives the search ends
    // empty.
    if (drives.ItemIndex() < 0 && drives.Count() > 0)
        drives.SetItemIndex(0);
    if (drives.ItemIndex() < 0)
        return {};
    const QString root = FC.GetSelectedDriveRoot(drives.ItemIndex());
    // A mounted drive is searched through its root folder, and when nothing matches there the disc
    // is not read directly. The direct read is for a drive without a usable root folder, such as
    // one the system has not mounted.
    if (!root.isEmpty() && QFileInfo(root).isDir()) {
        // QDir matches name filters without regard to case. Unsorted leaves the choice among
        // several matches to the order the file system gives.
        const QStringList names = QDir(root).entryList({QStringLiteral("*Holvane*")},
                                                       QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
        return names.isEmpty() ? QString() : QDir(root).filePath(names.first());
    }
    // FDiscCopy remembers the copy so that DropDiscCopy can delete it; a volume found on a mounted
    // drive is not put there and so is not removed.
    FDiscCopy = CopyVolumeFromDisc(drives.ItemIndex());
    return FDiscCopy;
}

void TFormDataRestore::DropDiscCopy()
{
    // Does nothing for an empty FDiscCopy, so it may be called at any point and more than once.
    if (FDiscCopy.isEmpty())
        return;
    QFile::remove(FDiscCopy);
    FDiscCopy.clear();
}

QString TFormDataRestore::CopyVolumeFromDisc(int Index)
{
    // The device number is passed on as 8 bits: 256 would arrive as 0 and select the wrong drive.
    if (Index < 0 || Index > 255)
        return {};
    TDiscBurner reader;
    if (!reader.InitializeASPI(false, QString(), QString()) || !reader.SelectDevice(uint8_t(Index)))
        return {};
    // The disc the last burn ejected is read once its tray is in again.
    (void)reader.LoadMedium(false);
    // The import fills the tree below its root folder, which ClearAll makes.
    reader.ClearAll();
    if (reader.ImportSessionW(0, QStringLiteral("\\")) == 0 || !reader.CDFiles.RootDir)
        return {};
    const TFileEntry* volume = nullptr;
    // Looks at the root folder's own entries and stops at the first imported file with a matching
    // name; subfolders are not searched.
    for (const TFileEntry* f = reader.CDFiles.RootDir->Files; f; f = f->NextFile)
        if (!f->IsFolder() && f->Imported && f->LongName.contains(QStringLiteral("Holvane"), Qt::CaseInsensitive)) {
            volume = f;
            break;
        }
    if (!volume)
        return {};
    QString folder;
    try {
        folder = GetAppDataSubFolder(QStringLiteral("Restore"));
        // What a program that ended without cleaning up left here goes now.
        DeleteFolderTree(folder);
        QDir().mkpath(folder);
    } catch (...) {
        // Without the data folder the disc's volume has nowhere to go; the page says none was found.
        LogSwallowed("TFormDataRestore.CopyVolumeFromDisc");
        return {};
    }
    const QString target = QDir(folder).filePath(volume->LongName);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    constexpr quint32 kBlocks = 32;
    QByteArray buffer(int(kBlocks * 2048), '\0');
    qint64 left = volume->FileSize;
    quint32 lba = volume->Address;
    while (left > 0) {
        // Rounds the rest up to whole 2048-byte blocks, at most 32 a read. For 70,000 bytes the
        // first pass reads 32 blocks and keeps 65,536; the second has 4,464 left, reads 3 blocks
        // and keeps 4,464 of their 6,144 bytes.
        const quint32 blocks = quint32(std::min<qint64>(kBlocks, (left + 2047) / 2048));
        if (!Read10(reader.Device, lba, uint16_t(blocks), reinterpret_cast<uint8_t*>(buffer.data()))) {
            // A copy cut short is deleted, so that part of a volume is not taken for a whole one.
            out.close();
            QFile::remove(target);
            return {};
        }
        const qint64 take = std::min<qint64>(left, qint64(blocks) * 2048);
        if (out.write(buffer.constData(), take) != take) {
            out.close();
            QFile::remove(target);
            return {};
        }
        left -= take;
        lba += blocks;
        Clock::ProcessMessages();
    }
    // The last writes may still be in QFile's buffer, so the path is returned only when flush()
    // has passed them on.
    return out.flush() ? target : QString();
}

void TFormDataRestore::ISOSelectBtnClick()
{
    const QString file =
        Prompt().ChooseOpenFile(QString(), QString(), QStringLiteral("Файлы резервного копирования (*.Holvane)"));
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        EditHolvanePath->setText(file);
        ArchivePath = file;
    }
    // The file source is selected even when the dialog is cancelled; the path in the box then
    // stays as it was.
    RB_Path->setChecked(true);
}

void TFormDataRestore::NotOriginalPathBrowseClick()
{
    const QString folder = Prompt().ChooseFolder(QStringLiteral("Выберите папку"));
    if (folder.isEmpty())
        return;
    EditNotOriginalPath->setText(folder);
    RB_NotOriginalPath->setChecked(true);
}

void TFormDataRestore::BtnDriveOpenCloseClick()
{
    try {
        if (FC.Wizard && FC.Wizard->Burner())
            (void)FC.Wizard->Burner()->EjectMedium(true);
    } catch (...) {
        // A tray that does not open leaves the page as it was.
        LogSwallowed("TFormDataRestore.BtnDriveOpenCloseClick");
    }
}

// FileName is changed only when true is returned; a cancelled form or an empty choice leaves it
// alone.
bool TFormDataRestore::SelectVolumeFile(const QString& Message, QString& FileName)
{
    TFormOpenLastFile form(this);
    form.LabelMSG->setText(Message);
    form.ChooseFile = [](QWidget*) {
        return Prompt().ChooseOpenFile(QString(), QString(),
                                       QStringLiteral("Файлы резервного копирования (*.Holvane)"));
    };
    if (ShowModalForm(form) != ModalResult::mrOk || form.BackupFile.isEmpty())
        return false;
    FileName = form.BackupFile;
    return true;
}

void TFormDataRestore::ShowRestoreBadList(const QStringList& Files)
{
    TFormRestoreBagList form(this);
    form.SetFiles(Files);
    ShowModalForm(form);
}

// ---- Tree and list ----------------------------------------------------------------------

QString TFormDataRestore::FolderKey(const QString& Path)
{
    // This system's names differ by case; drive-letter entries never did.
    return Path.isEmpty() || Path.startsWith(u'\\') ? Path : Path.toLower();
}

// Rebuilds the tree and its arrays from RestoreList in three passes: make the nodes and note each
// entry's node in FEntryNode, add up the folder sizes, then mark all entries for restore. The
// finished tree is attached at the end.
void TFormDataRestore::FillTreeFolders()
{
    // FUpdating stays on until the tree and the arrays agree again: clear() deletes the items that
    // FNodeItems still points to, and a signal handler must not use them.
    FUpdating = true;
    TreeViewFiles->clear();
    FilesLV->clear();
    FRows.clear();
    FolderListEnables.clear();
    FNodeItems.clear();
    FChildren.clear();
    FNodeByPath.clear();
    // -1 matches no node, so FillFiles rebuilds its rows. Otherwise node 1 of the new archive
    // could pass for node 1 of the last one.
    FCurrentNode = -1;
    const QDateTime now = Clock::Now();
    const QIcon computerIcon = style()->standardIcon(QStyle::SP_ComputerIcon);
    const QIcon driveIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);

    const auto addNode = [&](int Parent, const QString& Path, const QString& Text, const QDateTime& Date) {
        // The number is taken before anything is added; all three arrays gain one element in this
        // call, so it fits each of them.
        const int index = int(FolderListEnables.size());
        TMyFolders record;
        record.Parent = Parent;
        record.FullPath = Path;
        record.DT = Date;
        FolderListEnables.push_back(record);
        FChildren.emplace_back();
        // Items are made off the view and shown together: a large index
        // builds in a moment instead of one view update per folder.
        auto* item = Parent < 0 ? new QTreeWidgetItem() : new QTreeWidgetItem(FNodeItems[size_t(Parent)]);
        item->setText(0, Text);
        item->setData(0, Qt::UserRole, index);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
        item->setIcon(0, Parent < 0 ? computerIcon : Parent == 0 ? driveIcon : folderIcon);
        FNodeItems.push_back(item);
        if (Parent >= 0)
            FChildren[Parent].push_back(index);
        return index;
    };
    addNode(-1, QString(), QStringLiteral("Мой компьютер"), now);

    const auto& list = Archive->RestoreList;
    FEntryNode.assign(list.size(), 0);
    for (size_t i = 0; i < list.size(); ++i) {
        const TFileBack& e = list[i];
        QStringList parts = SplitArchivePath(e.FilePath);
        // A file belongs to the node of its folder, so its name is cut off; a folder entry keeps
        // all parts and gets its own node.
        if (e.IsFile && !parts.isEmpty())
            parts.removeLast();
        const QString folder = parts.join(u'\\');
        const auto known = FNodeByPath.constFind(FolderKey(folder));
        // The lookup spares walking the parts again for further files of a known folder. The test
        // for empty parts matters because the key "" belongs to the "/" node: a single empty part
        // also joins to "", whereas an entry without parts goes to node 0.
        if (!parts.isEmpty() && known != FNodeByPath.constEnd()) {
            FEntryNode[i] = known.value();
            continue;
        }
        int parent = 0;
        QString prefix;
        // Walks down and adds the missing levels. Parts "C:", "Data", "Old" give the keys "c:",
        // "c:\data" and "c:\data\old"; if the first two exist, one node is made below the second.
        for (int k = 0; k < parts.size(); ++k) {
            prefix = k == 0 ? parts[k] : prefix + u'\\' + parts[k];
            const QString key = FolderKey(prefix);
            auto node = FNodeByPath.constFind(key);
            if (node == FNodeByPath.constEnd()) {
                const QString text = k == 0 && parts[k].isEmpty() ? QStringLiteral("/") : parts[k];
                const int made = addNode(parent, prefix, text, k == 0 ? now : ArchiveToDateTime(e.DT));
                node = FNodeByPath.insert(key, made);
            }
            parent = node.value();
        }
        FEntryNode[i] = parent;
    }
    // Every file adds its size to each folder up its parent chain.
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].IsFile)
            continue;
        // Stops before node 0, so the root collects no size. A 300-byte file in "C:\Data" adds 300
        // to "Data" and 300 to "C:".
        for (int n = FEntryNode[i]; n > 0; n = FolderListEnables[size_t(n)].Parent)
            FolderListEnables[size_t(n)].Size += list[i].Size;
    }
    for (auto& e : Archive->RestoreList)
        e.Restore = true;
    TreeViewFiles->addTopLevelItem(FNodeItems.front());
    FUpdating = false;
}

void TFormDataRestore::SelectNode(int Node)
{
    if (Node < 0 || Node >= int(FNodeItems.size()))
        return;
    SelectedItemIdx = Node;
    if (TreeViewFiles->currentItem() != FNodeItems[size_t(Node)]) {
        // setCurrentItem signals currentItemChanged, whose handler would call SelectNode again;
        // FUpdating stops that.
        FUpdating = true;
        TreeViewFiles->setCurrentItem(FNodeItems[size_t(Node)]);
        FUpdating = false;
    }
    FillFiles(Node, FolderListEnables[size_t(Node)].Cheked);
}

bool TFormDataRestore::GetCheckState() const
{
    return SelectedItemIdx >= 0 && SelectedItemIdx < int(FolderListEnables.size()) &&
           FolderListEnables[size_t(SelectedItemIdx)].Cheked;
}

// For a newly chosen node this builds the rows, subfolders first and then the node's own files,
// and gives those files the tick Val. The rows are rebuilt only when the node differs from
// FCurrentNode.
void TFormDataRestore::FillFiles(int Node, bool Val)
{
    auto& list = Archive->RestoreList;
    FUpdating = true;
    if (Node != FCurrentNode) {
        FCurrentNode = Node;
        FilesLV->clear();
        FRows.clear();
        for (int child : FChildren[size_t(Node)]) {
            const TMyFolders& f = FolderListEnables[size_t(child)];
            auto* row = new QTreeWidgetItem(FilesLV);
            row->setText(0, FNodeItems[size_t(child)]->text(0));
            row->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
            row->setText(1, ShortDate(f.DT));
            row->setText(2, FormatSizeText(f.Size));
            row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            row->setText(3, DisplayPath(f.FullPath));
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setCheckState(0, f.Cheked ? Qt::Checked : Qt::Unchecked);
            // FRows runs parallel to the rows of the list, so each added row needs its push_back
            // in the same step.
            FRows.push_back(child);
        }
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list[i].IsFile || FEntryNode[i] != Node)
                continue;
            list[i].Restore = Val;
            auto* row = new QTreeWidgetItem(FilesLV);
            row->setText(0, NameOf(list[i].FilePath));
            row->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
            row->setText(1, ShortDate(ArchiveToDateTime(list[i].DT)));
            row->setText(2, FormatSizeText(list[i].Size));
            row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            row->setText(3, DisplayPath(list[i].FilePath));
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setCheckState(0, Val ? Qt::Checked : Qt::Unchecked);
            // Files are stored as -1 - i to tell them from folder nodes, which are 0 or more:
            // entry 0 becomes -1, entry 5 becomes -6, and -1 - (-6) gives 5 again.
            FRows.push_back(-1 - int(i));
        }
        if (!FChildren[size_t(Node)].empty() && FilesLV->topLevelItemCount() > 0)
            FilesLV->setCurrentItem(FilesLV->topLevelItem(0));
    } else {
        for (int r = 0; r < FilesLV->topLevelItemCount(); ++r) {
            FilesLV->topLevelItem(r)->setCheckState(0, Val ? Qt::Checked : Qt::Unchecked);
            if (FRows[size_t(r)] < 0)
                list[size_t(-1 - FRows[size_t(r)])].Restore = Val;
        }
    }
    FUpdating = false;
}

// Sets one tick for a folder and everything below it: the nodes, their tree boxes and the Restore
// flags of the entries. Folders above keep their own tick, so a folder can be ticked inside an
// unticked parent.
void TFormDataRestore::ReEnableFiles(int FolderIDx, bool NewState)
{
    if (FolderIDx < 0 || FolderIDx >= int(FolderListEnables.size()))
        return;
    std::vector<char> inside(FolderListEnables.size(), 0);
    // An explicit stack instead of recursion, so deep folder nesting cannot exhaust the call
    // stack.
    std::vector<int> stack{FolderIDx};
    FUpdating = true;
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        inside[size_t(n)] = 1;
        FolderListEnables[size_t(n)].Cheked = NewState;
        FNodeItems[size_t(n)]->setCheckState(0, NewState ? Qt::Checked : Qt::Unchecked);
        for (int c : FChildren[size_t(n)])
            stack.push_back(c);
    }
    auto& list = Archive->RestoreList;
    // One pass over the entries with a lookup in inside, rather than a search for each folder,
    // keeps this linear for large archives.
    for (size_t i = 0; i < list.size(); ++i)
        if (inside[size_t(FEntryNode[i])])
            list[i].Restore = NewState;
    // The list shows what will be restored.
    for (int r = 0; r < FilesLV->topLevelItemCount(); ++r) {
        const int row = FRows[size_t(r)];
        const bool ticked = row >= 0 ? FolderListEnables[size_t(row)].Cheked : list[size_t(-1 - row)].Restore;
        FilesLV->topLevelItem(r)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    }
    FUpdating = false;
}

void TFormDataRestore::ToggleTreeViewCheckBoxes(int Node)
{
    if (Node < 0 || Node >= int(FolderListEnables.size()))
        return;
    ReEnableFiles(Node, !FolderListEnables[size_t(Node)].Cheked);
}

void TFormDataRestore::TreeItemChanged(QTreeWidgetItem* Item)
{
    if (FUpdating || !Item)
        return;
    const int node = Item->data(0, Qt::UserRole).toInt();
    const bool ticked = Item->checkState(0) == Qt::Checked;
    // Toggling works from the stored Cheked, so it is called only when the box differs from it;
    // the result is then the state the user has just set.
    if (node >= 0 && node < int(FolderListEnables.size()) && FolderListEnables[size_t(node)].Cheked != ticked)
        ToggleTreeViewCheckBoxes(node);
}

void TFormDataRestore::ListItemChanged(QTreeWidgetItem* Item)
{
    if (FUpdating || !Item)
        return;
    const int r = FilesLV->indexOfTopLevelItem(Item);
    if (r < 0 || r >= int(FRows.size()))
        return;
    const bool ticked = Item->checkState(0) == Qt::Checked;
    const int row = FRows[size_t(r)];
    // A folder row passes its tick down through ReEnableFiles, which updates the tree too; a file
    // row changes its one entry.
    if (row >= 0)
        ReEnableFiles(row, ticked);
    else
        Archive->RestoreList[size_t(-1 - row)].Restore = ticked;
}

void TFormDataRestore::OpenListFolder(int Row)
{
    // Negative rows are files and have nothing to open.
    if (Row < 0 || Row >= int(FRows.size()) || FRows[size_t(Row)] < 0)
        return;
    SelectNode(FRows[size_t(Row)]);
}

// ---- Timers -----------------------------------------------------------------------------

void TFormDataRestore::TimerProgressTimer()
{
    const qint64 total = Archive->ProgressMAX_Files();
    // Rounded to whole percents: 2 of 3 bytes gives 67. A total of 0 cannot be divided by, so the
    // bar then shows 0 until the archiver reports the end, and 100 after.
    const int percent = total > 0 ? int(std::lround(double(Archive->Progress_Bytes()) / double(total) * 100.0))
                                  : (Archive->Complite() ? 100 : 0);
    BakcupProgress->setValue(std::clamp(percent, 0, 100));
    Clock::ProcessMessages();
}

void TFormDataRestore::TimerCompliteTimer()
{
    // Reached both from the one-second timer and from the single shot in NextPage; whichever comes
    // second finds TabDone shown and returns.
    if (!Archive->Complite() || PageControl->currentIndex() == TabDone)
        return;
    TimerComplite->stop();
    TimerProgress->stop();
    BakcupProgress->setValue(100);
    TWizardBurnState& state = Wizard().State;
    state.ButtonNext.SetEnabled(false);
    state.ButtonBack.SetEnabled(false);
    state.ButtonCancel.SetCaption(sDone);
    state.ButtonCancel.SetEnabled(true);
    // Next stays off: the wizard's Next handler may still be on its way out.
    state.BlockBtn = true;
    state.SetStepCurrent(InnerCount());
    GoTo(TabDone);
    // Pairs with the MainItemRENABLE(false) that NextPage calls before the restore.
    if (FC.Wizard)
        FC.Wizard->MainItemRENABLE(true);
}
