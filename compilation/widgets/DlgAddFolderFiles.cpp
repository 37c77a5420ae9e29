/*
 * Shows a folder tree beside the content of one folder and passes the selected entries to the
 * compilation, staying open between adds. Moves from the tree, the list, the path field and the
 * buttons meet in ShowFolder, which puts the views, the field and the buttons on the same folder
 * and keeps it in FCurrentFolder. Back and forward call it without recording, since they move
 * within the history. The last folder is read from the registry when the form is built and written
 * back when it closes.
 */
#include "compilation/widgets/DlgAddFolderFiles.h"

#include "compilation/PreInterfaceUnit.h"
#include "compilation/widgets/PreInterfaceUnitWindows.h"
#include "foundation/AppRegistry.h"
#include "platform/FileViewTexts.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const QString kPathValue = QStringLiteral("DlgAdd_Path");

// Gives the folder that done() saved, or an empty string when the key does not open or the folder
// is no longer a directory; the constructor then falls back to the home folder.
QString StoredFolder()
{
    TRegistry registry;
    if (!OpenAppRegistryKey(&registry))
        return {};
    const QString folder = registry.ReadString(kPathValue);
    return QFileInfo(folder).isDir() ? folder : QString();
}

} // namespace

TFormAddFolderFiles::TFormAddFolderFiles(TCompilationController& Controller, QWidget* Parent)
    : QDialog(Parent), History(QString()), FController(Controller)
{
    setObjectName(QStringLiteral("FormAddFolderFiles"));
    setWindowTitle(QStringLiteral("Добавить файлы и папки"));
    resize(860, 560);

    FTreeModel = new QFileSystemModel(this);
    FTreeModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // QFileSystemModel loads nothing until a root path is set.
    FTreeModel->setRootPath(QStringLiteral("/"));
    FListModel = new QFileSystemModel(this);
    FListModel->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::System);
    FListModel->setNameFilters(AddDialogNameFilters(Controller.ProjectType));
    // Files that fail the name filters are hidden instead of being shown greyed out.
    FListModel->setNameFilterDisables(false);
    FListTexts = new TFileViewTexts(this);
    // The list shows FListModel through this proxy, so an index from ShellListView needs
    // mapToSource before FListModel can use it, and one from FListModel needs mapFromSource before
    // the view can.
    FListTexts->setSourceModel(FListModel);

    ShellTreeView = new QTreeView;
    ShellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
    ShellTreeView->setModel(FTreeModel);
    // Only the name column stays in the tree.
    for (int i = 1; i < FTreeModel->columnCount(); ++i)
        ShellTreeView->hideColumn(i);
    ShellTreeView->setHeaderHidden(true);
    ShellListView = new QTreeView;
    ShellListView->setObjectName(QStringLiteral("ShellListView"));
    ShellListView->setModel(FListTexts);
    ShellListView->setRootIsDecorated(false);
    ShellListView->setItemsExpandable(false);
    ShellListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ShellListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ShellListView->setSortingEnabled(true);
    ShellListView->sortByColumn(0, Qt::AscendingOrder);
    // Double clicks are the dialog's own: folders open, files are added.
    ShellListView->setExpandsOnDoubleClick(false);

    EditTopFolder = new QLineEdit;
    EditTopFolder->setObjectName(QStringLiteral("EditTopFolder"));
    PrevBtn = new QPushButton(QStringLiteral("Назад"));
    PrevBtn->setObjectName(QStringLiteral("PrevBtn"));
    NextBtn = new QPushButton(QStringLiteral("Вперед"));
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    BtnUp = new QPushButton(QStringLiteral("На каталог выше"));
    BtnUp->setObjectName(QStringLiteral("BtnUp"));
    BtnNewFolder = new QPushButton(QStringLiteral("Создать новую папку"));
    BtnNewFolder->setObjectName(QStringLiteral("BtnNewFolder"));
    BtnAdd = new QPushButton(QStringLiteral("Добавить в список"));
    BtnAdd->setObjectName(QStringLiteral("BtnAdd"));
    BtnAdd->setDefault(true);
    sBitBtn1 = new QPushButton(sClose);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    PrevBtn->setEnabled(false);
    NextBtn->setEnabled(false);

    Splitter = new QSplitter;
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->addWidget(ShellTreeView);
    Splitter->addWidget(ShellListView);
    Splitter->setStretchFactor(1, 3);

    auto* top = new QHBoxLayout;
    top->addWidget(PrevBtn);
    top->addWidget(NextBtn);
    top->addWidget(BtnUp);
    top->addWidget(EditTopFolder, 1);
    top->addWidget(BtnNewFolder);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(BtnAdd);
    bottom->addWidget(sBitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Splitter, 1);
    layout->addLayout(bottom);

    connect(ShellTreeView, &QTreeView::clicked, this,
            [this](const QModelIndex& Index) { ShowFolder(FTreeModel->filePath(Index)); });
    connect(ShellListView, &QTreeView::doubleClicked, this, &TFormAddFolderFiles::ShellListViewDblClick);
    EditTopFolder->installEventFilter(this);
    // This signal also comes when the field loses focus, so a folder typed there opens without
    // Return too.
    connect(EditTopFolder, &QLineEdit::editingFinished, this, &TFormAddFolderFiles::EditTopFolderDone);
    connect(PrevBtn, &QPushButton::clicked, this, &TFormAddFolderFiles::PrevBtnClick);
    connect(NextBtn, &QPushButton::clicked, this, &TFormAddFolderFiles::NextBtnClick);
    connect(BtnUp, &QPushButton::clicked, this, &TFormAddFolderFiles::BtnUpClick);
    connect(BtnNewFolder, &QPushButton::clicked, this, &TFormAddFolderFiles::BtnNewFolderClick);
    connect(BtnAdd, &QPushButton::clicked, this, &TFormAddFolderFiles::BtnAddClick);
    connect(sBitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    // Moving the splitter changes the list's width without resizing the form, so resizeEvent would
    // not refit the columns.
    connect(Splitter, &QSplitter::splitterMoved, this, [this] { LayOutColumns(); });

    QString start = StoredFolder();
    if (start.isEmpty())
        start = QDir::homePath();
    // The history is built anew with the start folder in it, so ShowFolder is told not to record
    // that folder a second time.
    History = TAddDialogHistory(start);
    ShowFolder(start, false);
    LoadFormPosition(*this);
}

TFormAddFolderFiles::~TFormAddFolderFiles() = default;

void TFormAddFolderFiles::ShowFolder(const QString& Folder, bool Remember)
{
    // The cleaned path gives each folder one spelling: "/home/a/../b/" becomes "/home/b". The
    // comparisons with FCurrentFolder and "/" depend on that. A path that is not a directory
    // leaves everything as it was.
    const QString folder = QDir::cleanPath(Folder);
    if (!QFileInfo(folder).isDir())
        return;
    FCurrentFolder = folder;
    const QModelIndex treeIndex = FTreeModel->index(folder);
    ShellTreeView->setCurrentIndex(treeIndex);
    ShellTreeView->expand(treeIndex);
    ShellTreeView->scrollTo(treeIndex);
    // The model is pointed at the folder first, then the view's root is set to the folder's index,
    // mapped through the proxy.
    FListModel->setRootPath(folder);
    ShellListView->setRootIndex(FListTexts->mapFromSource(FListModel->index(folder)));
    ShellListView->clearSelection();
    EditTopFolder->setText(folder);
    if (Remember)
        History.Visit(folder);
    UpdateHistoryButtons();
    BtnUp->setEnabled(folder != QLatin1String("/"));
}

std::vector<TAddSelection> TFormAddFolderFiles::Selection() const
{
    std::vector<TAddSelection> out;
    // Asking for column 0 gives one index per selected row, not one per cell.
    for (const QModelIndex& i : ShellListView->selectionModel()->selectedRows(0)) {
        const QString path = FListModel->filePath(FListTexts->mapToSource(i));
        out.push_back({path, QFileInfo(path).isDir()});
    }
    // Sorting makes the order independent of how the rows were clicked or the list is sorted. It
    // goes by character code, so "/x/B" comes before "/x/a".
    std::sort(out.begin(), out.end(), [](const TAddSelection& a, const TAddSelection& b) { return a.Path < b.Path; });
    return out;
}

void TFormAddFolderFiles::BtnAddClick()
{
    // The tree does not repaint while the add runs. Override cursors are stacked, so the one set
    // here needs its own restore afterwards.
    ShellTreeView->setUpdatesEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    AddSelectionToCompilation(FController, FCurrentFolder, Selection());
    QApplication::restoreOverrideCursor();
    ShellTreeView->setUpdatesEnabled(true);
}

void TFormAddFolderFiles::BtnUpClick()
{
    BtnUp->setEnabled(false);
    // The parent of "/home/user" is "/home", while the parent of "/" is "/" again, and that
    // equality stops the climb at the root.
    const QString parent = QFileInfo(FCurrentFolder).path();
    if (!FCurrentFolder.isEmpty() && parent != FCurrentFolder)
        ShowFolder(parent);
    // ShowFolder returns early when the parent is not a directory, so the button disabled above is
    // set again here from the folder really shown.
    BtnUp->setEnabled(FCurrentFolder != QLatin1String("/"));
}

void TFormAddFolderFiles::BtnNewFolderClick()
{
    // The field goes back to the shown folder, so that it names the place where the new folder is
    // made.
    EditTopFolder->setText(FCurrentFolder);
    MakeNewFolderIn(FCurrentFolder);
}

void TFormAddFolderFiles::PrevBtnClick()
{
    const QString folder = History.Back();
    if (!folder.isEmpty())
        ShowFolder(folder, false);
    // ShowFolder refreshes the buttons only when the folder still exists; this call covers a
    // vanished folder and an empty answer from the history.
    UpdateHistoryButtons();
}

void TFormAddFolderFiles::NextBtnClick()
{
    const QString folder = History.Forward();
    if (!folder.isEmpty())
        ShowFolder(folder, false);
    UpdateHistoryButtons();
}

void TFormAddFolderFiles::EditTopFolderDone()
{
    const QString typed = EditTopFolder->text();
    // With "/home/user" shown, typing "/home/user/" only restores the field and adds nothing to
    // the history. Text that names no directory is dropped in the same way.
    if (QFileInfo(typed).isDir() && QDir::cleanPath(typed) != FCurrentFolder)
        ShowFolder(typed);
    else
        EditTopFolder->setText(FCurrentFolder);
}

bool TFormAddFolderFiles::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == EditTopFolder && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            EditTopFolderDone();
            // The line edit does not get the key, so it sends no editingFinished for it and the
            // typed folder is handled once.
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

void TFormAddFolderFiles::ShellListViewDblClick(const QModelIndex& Index)
{
    // A call without a valid row refits the columns instead of opening or adding anything.
    if (!Index.isValid()) {
        LayOutColumns();
        return;
    }
    const QString path = FListModel->filePath(FListTexts->mapToSource(Index));
    if (QFileInfo(path).isDir()) {
        ShowFolder(path);
        return;
    }
    BtnAddClick();
}

void TFormAddFolderFiles::UpdateHistoryButtons()
{
    PrevBtn->setEnabled(History.CanGoBack());
    NextBtn->setEnabled(History.CanGoForward());
}

void TFormAddFolderFiles::LayOutColumns()
{
    // Sizes and dates keep their whole text and a common type name fits; the
    // name takes the rest.
    const QFontMetrics metrics(ShellListView->font());
    const int margin = 16;
    // The sample is 1072694248 bytes, just under 1 GiB (1073741824), which still fits an int.
    const int size = metrics.horizontalAdvance(TFileViewTexts::SizeText(1023 * 1024 * 1024 + 1000)) + margin;
    const int type = metrics.horizontalAdvance(QStringLiteral("Текстовый документ")) + margin;
    // Day, month, hour and minute all have two digits in this sample, so shorter dates fit as
    // well.
    const int date = metrics.horizontalAdvance(
                         QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59)), QLocale::ShortFormat)) +
                     margin;
    ShellListView->setColumnWidth(TFileViewTexts::ColumnSize, size);
    ShellListView->setColumnWidth(TFileViewTexts::ColumnType, type);
    ShellListView->setColumnWidth(TFileViewTexts::ColumnModified, date);
    const int width = ShellListView->viewport()->width();
    // With a viewport of 700 and the other columns at 80, 150 and 120, the name gets 700 - 350 -
    // 30 = 320. At 400 only 20 would be left, so the minimum of 120 applies and the list scrolls
    // sideways.
    ShellListView->setColumnWidth(TFileViewTexts::ColumnName, std::max(120, width - size - type - date - 30));
}

void TFormAddFolderFiles::resizeEvent(QResizeEvent* Event)
{
    QDialog::resizeEvent(Event);
    LayOutColumns();
}

// Both accept and reject end here, so the folder and the window position are saved whichever way
// the form closes.
void TFormAddFolderFiles::done(int Result)
{
    TRegistry registry;
    if (OpenAppRegistryKey(&registry)) {
        try {
            registry.WriteString(kPathValue, FCurrentFolder);
        } catch (const std::exception&) {
            // A folder that cannot be saved is only logged; the form must still close.
            LogSwallowed("TFormAddFolderFiles.done");
        }
    }
    SaveFormPosition(*this);
    QDialog::done(Result);
}
