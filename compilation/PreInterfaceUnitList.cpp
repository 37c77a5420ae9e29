// The shared file list: its rows, icons, sorting, columns and hint, and the
// moves through the compilation's folders (history, typed paths, the back
// entry).

#include "compilation/PreInterfaceUnit.h"

#include "engine/dbeDiscBurner.h"
#include "foundation/AppRegistry.h"
#include "foundation/OtherBuns.h"
#include "platform/Prompt.h"

#include <QFileInfo>
#include <QMimeDatabase>

using namespace MessageBoxFlags;

namespace {

const QString kBack = QStringLiteral("..");

// These project types show a duration where the others show a date. MakeListItem and
// FileListHeaders both ask here, so a cell and its heading change together.
bool IsAudioMode(int Type)
{
    return Type == 3 || Type == 4 || Type == 5;
}

QString DateText(TDateTime Value)
{
    return FromTDateTime(Value).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// Latin letters compared ignoring case, every other character by its code.
int CompareText(QStringView A, QStringView B)
{
    const qsizetype n = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t a = A[i].unicode(), b = B[i].unicode();
        // Folding goes to upper case, which decides where the signs between the two cases fall:
        // "_" (95) sorts after "a", which becomes 65.
        if (a >= u'a' && a <= u'z')
            a = char16_t(a - 32);
        if (b >= u'a' && b <= u'z')
            b = char16_t(b - 32);
        if (a != b)
            return a < b ? -1 : 1;
    }
    // Here one text is the beginning of the other, so the shorter goes first: "disc" before
    // "disc1".
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

QIcon ThemeIconFor(const QMimeType& Mime)
{
    // The result may still be a null icon when the theme has neither name; AddFileIcon tests for
    // that and takes the plain file image.
    QIcon icon = QIcon::fromTheme(Mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(Mime.genericIconName());
    return icon;
}

} // namespace

TF_Element* TCompilationController::ShownFolder() const
{
    if (!CompilationTree || !CompilationTree->NavigationManager)
        return nullptr;
    return CompilationTree->NavigationManager->CurrentFolder();
}

// ---- Rows ---------------------------------------------------------------------------

bool TCompilationController::CanShowInList(const TF_Element* Element) const
{
    // The extension filter applies only to plain files under a restricting add mode. A null
    // element passes as well, so callers test the pointer themselves.
    if (!CompilationTree || CompilationTree->ElementAddMode == eamAll || !Element || Element->IsFolder ||
        Element->IsSpecialOriginalFullName())
        return true;
    // The extension comes from the name in the compilation, not from the source path, so a renamed
    // file is judged by its new name.
    return CompilationTree->CanShowElementByExt(ExtractFileExt(Element->UsersName()));
}

// Needs a tree and an element, both used unchecked. AddElementListItem and ShowContent get here
// only with a shown folder, which implies a tree.
TListItem TCompilationController::MakeListItem(TF_Element* Element)
{
    TTreeFSCDManager& tree = *CompilationTree;
    TF_Element* shown = ShownFolder();
    const bool back = Element->OriginalFullName() == kBack;
    TListItem item;
    item.ElementId = Element->id();
    item.Caption = Element->UsersName();
    QString size, date;
    if (!IsAudioMode(ProjectType)) {
        // The back row describes the folder being shown rather than the ".." entry itself, hence
        // the swap of the source for size and date.
        const TF_Element* source = back && shown ? shown : Element;
        size = tree.GetCorrectSize(const_cast<TF_Element*>(source), false);
        date = DateText(source->DateTime);
    } else if (Element->IsFolder || back) {
        // The date stays empty here: folders and the back entry have no duration in an audio
        // project.
        size = tree.GetCorrectSize(back && shown ? shown : Element, false);
    } else if (auto* audio = dynamic_cast<TAudioF_Element*>(Element)) {
        size = tree.GetCorrectSizeAudio(audio, true);
        date = audio->DurationTxt;
    } else {
        size = tree.GetCorrectSize(Element, false);
    }
    const TF_Element* parent = tree.GetParent(Element->id());
    // The order of the cells is fixed: size, date or duration, source path, parent's name, sort
    // key, raw size. CompareFileListItemsByKey reads the key by position as SubItems[4], "0" for a
    // folder and "1" for anything else, so a cell inserted before it would break the sorting.
    item.SubItems << size << date << Element->OriginalFullName()
                  << (parent ? parent->UsersName() : QStringLiteral("disk"))
                  << (Element->IsFolder ? QStringLiteral("0") : QStringLiteral("1")) << QString::number(Element->Size);
    // The folder test comes first, so -1 (no image) is reached only by a back entry that is not
    // marked as a folder.
    item.ImageIndex = Element->IsFolder ? 0 : back ? -1 : GetFileIconIndex(Element->OriginalFullName());
    return item;
}

int TCompilationController::AddElementListItem(TF_Element* Element)
{
    if (!FileListView || !Element || !CompilationTree)
        return -1;
    const TF_Element* shown = ShownFolder();
    // Only a direct child of the shown folder gets a row; for an element elsewhere in the tree -1
    // tells the caller that none was added.
    if (!shown || Element->ParentElement() != shown->id() || !CanShowInList(Element))
        return -1;
    return FileListView->AddItem(MakeListItem(Element));
}

// ---- Icons ------------------------------------------------------------------------------

int TCompilationController::GetFileIconIndex(const QString& Path)
{
    const QString ext = ExtractFileExt(Path);
    if (ext.isEmpty())
        return 1;
    if (ext == QLatin1String(".exe") || ext == QLatin1String(".bat") || ext == QLatin1String(".com")) {
        if (ProjectType != 2)
            return GetIconIndex(Path, true);
        // Appending: only with a known disc in the drive.
        TDiscBurner* burner = Wizard ? Wizard->Burner() : nullptr;
        if (!burner || burner->DiscIs() == mtUNKNOWN)
            return 1;
    }
    // Ordinary files end here, and so do programs in project type 2 once the disc is known; they
    // share one icon per extension.
    return GetIconIndex(Path, false);
}

int TCompilationController::GetIconIndex(const QString& Path, bool OwnIcon)
{
    // An executable's own icon is cached under its path, others under the extension.
    const int cached = FindCachedIconIndex(OwnIcon ? Path : ExtractFileExt(Path));
    return cached >= 0 ? cached : AddFileIcon(Path, OwnIcon);
}

int TCompilationController::FindCachedIconIndex(const QString& Ext) const
{
    const int i = int(IconCacheKeys.indexOf(Ext));
    // Images 0 and 1 are the fixed folder and plain file pictures, so a found key always gives 2
    // or more: the third key (i = 2) stands for image 4. That leaves -1 free to mean a miss.
    return i < 0 ? -1 : i + 2;
}

int TCompilationController::AddFileIcon(const QString& Path, bool ByPath)
{
    if (!FileIconList)
        return 1;
    static const QMimeDatabase mimes;
    // Only an absolute path asked for by path lets Qt look at the file itself. The rest is matched
    // by file name alone, which needs no disk access and works for a source that is not there.
    const QMimeType mime = ByPath && Path.startsWith(u'/')
                               ? mimes.mimeTypeForFile(Path)
                               : mimes.mimeTypeForFile(QFileInfo(Path).fileName(), QMimeDatabase::MatchExtension);
    const QIcon icon = ThemeIconFor(mime);
    if (icon.isNull())
        return AddShellIcon(Path);
    // Each added image gets exactly one key, in the same order. A key without an image, or an
    // image without a key, would shift every index found later.
    IconCacheKeys << (ByPath ? Path : ExtractFileExt(Path));
    return FileIconList->Add(icon);
}

int TCompilationController::AddShellIcon(const QString& Path)
{
    // No icon of its own: the plain file image, cached under the key too, so
    // that the type is not asked again and key k keeps image k + 2.
    if (!FileIconList)
        return 1;
    IconCacheKeys << ExtractFileExt(Path);
    return FileIconList->Add(FileIconList->Icon(1));
}

void TCompilationController::SetFileIconList(TFileIconList* ImageList)
{
    FileIconList = ImageList;
    if (FileIconList)
        FileIconList->CutToFixed();
    // The old keys count images of the former list or ones beyond the fixed pictures. Kept, they
    // would give indexes that no longer match the list.
    IconCacheKeys.clear();
}

// ---- Navigation --------------------------------------------------------------------------

void TCompilationController::ShowWaitPanel()
{
    // Nothing is pumped here: a refill holds elements, and a drop handled
    // meanwhile could free them.
    if (View && Controls.WaitPanel)
        View->SetWaitPanelVisible(true);
}

void TCompilationController::HideWaitPanel()
{
    if (View && Controls.WaitPanel)
        View->SetWaitPanelVisible(false);
}

void TCompilationController::ShowContent(const TMass_F_Elements& Content)
{
    if (!FileListView)
        return;
    // The rows are built aside and handed over in one call, so an exception while building them
    // leaves the old rows in place.
    std::vector<TListItem> items;
    items.reserve(Content.size());
    const TF_Element* shown = ShownFolder();
    // Rows are limited to children of the folder the navigation holds as current, whatever content
    // was passed. Content of another folder would therefore give an empty list.
    for (TF_Element* e : Content)
        if (shown && e->ParentElement() == shown->id() && CanShowInList(e))
            items.push_back(MakeListItem(e));
    FileListView->ReplaceItems(std::move(items));
    if (View && Controls.PathBox) {
        const QString path = CompilationTree->GetElementFullPath(shown);
        if (!path.isEmpty())
            View->SetPathText(path);
    }
    // Sorting has to follow the replacement, since the new rows arrive in the order of the
    // content; it also clears the selection.
    SortFileList();
    TNavigationManager& nav = *CompilationTree->NavigationManager;
    if (View && Controls.BackButton)
        View->SetBackEnabled(!nav.CurrentPointIsFirst());
    if (View && Controls.ForwardButton)
        View->SetForwardEnabled(!nav.CurrentPointIsLast());
}

void TCompilationController::NavigatorStep(std::uint8_t Direction)
{
    // A step that arrives while a refill is running is dropped, not queued.
    if (NavigatorBusy || !CompilationTree || !CompilationTree->NavigationManager)
        return;
    // The guard releases the flag and hides the panel on every way out, exceptions included. It is
    // created after the busy check, so a refused nested call cannot clear the flag of the outer
    // one.
    struct TReset {
        TCompilationController& C;
        ~TReset()
        {
            C.NavigatorBusy = false;
            C.HideWaitPanel();
        }
    } reset{*this};
    NavigatorBusy = true;
    try {
        TNavigationManager& nav = *CompilationTree->NavigationManager;
        TMass_F_Elements content;
        // Pver and Next show that there was nowhere to go by leaving NumPoint unchanged, so the
        // old value is kept for comparison. Direction 255 goes back and 1 forward; any other
        // value, such as the 0 from ElementDblClick, only refills the list.
        const int before = nav.NumPoint;
        if (Direction == 255)
            content = nav.Pver();
        else if (Direction == 1)
            content = nav.Next();
        // At either end of the history the list keeps showing the shown folder.
        if ((Direction != 255 && Direction != 1) || nav.NumPoint == before)
            content = nav.GetFolderContentAsElements(ShownFolder());
        if (content.size() > 80)
            ShowWaitPanel();
        ShowContent(content);
    } catch (const std::exception&) {
        // The list keeps what it showed.
        LogSwallowed("TCompilationController.NavigatorStep");
    }
}

void TCompilationController::ShowFolderContent(int id)
{
    if (NavigatorBusy || !CompilationTree)
        return;
    NavigatorBusy = true;
    try {
        // The folder with this id must already be the current one, because ShowContent drops
        // elements whose parent is not the shown folder.
        const TMass_F_Elements content =
            CompilationTree->NavigationManager->GetFolderContentAsElements(CompilationTree->GetElementByID(id));
        if (content.size() > 80)
            ShowWaitPanel();
        ShowContent(content);
    } catch (const std::exception&) {
        // The list keeps what it showed.
        LogSwallowed("TCompilationController.ShowFolderContent");
    }
    // The catch falls through to this point, so a failed refill also gives the navigation free
    // again.
    NavigatorBusy = false;
    HideWaitPanel();
}

void TCompilationController::ElementDblClick()
{
    if (!FileListView || !CompilationTree)
        return;
    const int row = FileListView->ItemIndex();
    if (row >= 0) {
        TF_Element* e = CompilationTree->GetElementByID(FileListView->Item(row).ElementId);
        if (!e)
            return;
        TNavigationManager& nav = *CompilationTree->NavigationManager;
        if (e->OriginalFullName() == kBack) {
            // The back entry's parent is the shown folder, and the parent of that is the target:
            // with B inside A shown, ParentElement() gives B and GetParent gives A. Without a
            // parent no point is added and the step below merely refills.
            if (TF_Element* up = CompilationTree->GetParent(e->ParentElement()))
                nav.AddBackPoint(up);
        } else if (e->IsFolder) {
            nav.AddBackPoint(e);
        } else {
            return;
        }
        // The history already points at the new folder, so a step in neither direction is enough
        // to show it.
        NavigatorStep(0);
    } else if (FileListView->Count() == 0 && Dialogs) {
        Dialogs->ShowAddFolderFiles();
    }
}

bool TCompilationController::GoToTypedPath(const QString& Path)
{
    if (!CompilationTree)
        return false;
    const int id = CompilationTree->GetPathCorrectFinal(Path);
    if (id < 0) {
        Prompt().MessageBox(sPathDoesNotExist, sProductName, MB_OK | MB_ICONWARNING);
        // Stamped after the message has been answered, so both ticks count from its closing and
        // not from the key press that led here.
        PathEnterTick = PathKeyTick = Now();
        return false;
    }
    // The history point comes first: ShowFolderContent fills the list only with children of the
    // current folder.
    CompilationTree->NavigationManager->AddBackPoint(CompilationTree->GetElementByID(id));
    ShowFolderContent(id);
    return true;
}

void TCompilationController::FileListKeyUp(int& Key)
{
    // While a name is edited, the editor takes Enter and Esc itself.
    if (ListEditMode)
        return;
    const qint64 now = Now();
    // A tick of 0 means the event has not happened yet. A difference of exactly 2500 still counts
    // as recent.
    const auto longAgo = [now](qint64 tick) { return tick == 0 || now - tick > 2500; };
    switch (Key) {
    case ListKeys::Backspace:
        NavigatorStep(255);
        break;
    case ListKeys::Enter:
        // The Enter that ended an edit or answered the delete question
        // opens nothing; before any edit, nothing is that recent.
        if (longAgo(LastEditEnd) && longAgo(LastDeleteTick))
            ElementDblClick();
        break;
    case ListKeys::Delete:
        DeleteSelectedElements();
        break;
    default:
        break;
    }
}

// ---- Sorting, columns, captions, hint ----------------------------------------------------

QString TCompilationController::ShowElementCaption(const TListItem& Item) const
{
    // Outside editing the element's present name wins over the row's stored caption, so a rename
    // counts in sorting before the row is rebuilt. The caption serves when the element is gone.
    if (!ListEditMode && CompilationTree)
        if (const TF_Element* e = CompilationTree->GetElementByID(Item.ElementId))
            return e->UsersName();
    return Item.Caption;
}

int TCompilationController::CompareFileListItems(const TListItem& Item1, const TListItem& Item2) const
{
    // Answering "equal" leaves the rows where they are while a name is edited.
    if (ListEditMode || SortColumn != 0)
        return 0;
    return CompareText(ShowElementCaption(Item1), ShowElementCaption(Item2)) * SortDirection;
}

int TCompilationController::CompareFileListItemsByKey(const TListItem& Item1, const TListItem& Item2) const
{
    // Rows too short to hold the sort key count as equal, which keeps the index below in range.
    if (Item1.SubItems.size() <= 4 || Item2.SubItems.size() <= 4)
        return 0;
    return CompareText(Item1.SubItems[4], Item2.SubItems[4]) * SortDirection;
}

void TCompilationController::MoveListItem(int FromIndex, int ToIndex)
{
    if (FileListView)
        FileListView->MoveItem(FromIndex, ToIndex);
}

void TCompilationController::SortByColumn()
{
    // Both are set anew on each sort, so the comparisons below run in ascending order by name. The
    // list must exist; SortFileList checks that before calling.
    SortDirection = 1;
    SortColumn = 0;
    // Folders first, each kind by name; rows that compare equal keep their order.
    FileListView->SortItems([this](const TListItem& a, const TListItem& b) {
        // The key decides before the name: folder "Zoo" ("0") comes before file "abc" ("1").
        const int byKey = CompareFileListItemsByKey(a, b);
        return byKey != 0 ? byKey < 0 : CompareFileListItems(a, b) < 0;
    });
    // Sorting does not guarantee the back entry the top. With key "1" it lands behind the folders,
    // and even among them "(new)" would precede it, as "(" is 40 and "." is 46.
    for (int i = 0; i < FileListView->Count(); ++i) {
        if (ShowElementCaption(FileListView->Item(i)) == kBack) {
            MoveListItem(i, 0);
            break;
        }
    }
}

void TCompilationController::SortFileList()
{
    if (ListEditMode || ProjectType == 6 || ProjectType == 11 || !FileListView)
        return;
    // The selection is an index, and after sorting the same index could mean another row.
    FileListView->SetItemIndex(-1);
    SortByKindPass = true;
    SortByColumn();
    SortByKindPass = false;
}

std::array<int, 6> TCompilationController::FileListColumnWidths(const std::array<int, 6>& Current, int ListWidth,
                                                                int ListHeight, int ItemCount, int DateWidth)
{
    std::array<int, 6> w = Current;
    w[0] = std::max(w[0], 50);
    w[1] = std::max(w[1], 50);
    w[2] = std::max(130, DateWidth);
    w[4] = 1;
    w[5] = 1;
    // Rows are reckoned at 24 each. In a list 480 high, 21 rows give 20 * 24 = 480 and already
    // reserve the wider margin of 26; 20 rows give 456 and keep 6.
    const int scrollRoom = (ItemCount - 1) * 24 >= ListHeight ? 26 : 6;
    // The path column takes what is left: a list 700 wide with columns of 200, 80 and 130 and no
    // scroll bar leaves 284. The floor of 20 holds even if the columns then exceed the list.
    w[3] = std::max(20, ListWidth - w[0] - w[1] - w[2] - scrollRoom);
    return w;
}

void TCompilationController::UpdateListHint(const QString& Text)
{
    if (ProjectType == 11 || ProjectType == 12 || !View)
        return;
    const int count = FileListView ? FileListView->Count() : 0;
    // A missing list counts as empty and gets the invitation to add files.
    if (count == 0) {
        if (ProjectType == 14)
            View->SetHint(sHintChooseFiles, sHintForBackup);
        else
            View->SetHint(sHintToAddFiles, sHintDoubleClick);
    } else if (count == 1 && ShowElementCaption(FileListView->Item(0)) == kBack) {
        // Only the back entry is left, so this is an empty folder below the top one.
        View->SetHint(sEmptyMark, QString());
    } else {
        View->SetHint(Text, QString());
    }
}

QStringList TCompilationController::FileListHeaders() const
{
    // The headings follow the caption and then the cells of MakeListItem in order. The last two
    // are blank because FileListColumnWidths makes those columns 1 wide.
    return {QStringLiteral("Имя"),
            QStringLiteral("Размер"),
            IsAudioMode(ProjectType) ? QStringLiteral("Длительность") : QStringLiteral("Дата"),
            QStringLiteral("Путь к файлу"),
            QString(),
            QString()};
}
