// The editing commands of the file list: new folder, renaming in place,
// deleting the selected rows and clearing the compilation.

#include "compilation/PreInterfaceUnit.h"
#include "foundation/AppRegistry.h"

#include "platform/Prompt.h"

using namespace MessageBoxFlags;

namespace {

// A name ValidateNewName refuses, and the OriginalFullName by which DeleteSelectedElements
// recognises a first row whose size must be rewritten.
const QString kBack = QStringLiteral("..");

} // namespace

// ---- New folder and renaming --------------------------------------------------------

void TCompilationController::CreateNewFolder()
{
    if (FCommandBusy || !CompilationTree || !FileListView)
        return;
    // While this is set CanRenameSelected answers false, so no rename can start on a row that is
    // still being added and sorted. Each way out below has to reset it.
    NewFolderPending = true;
    FileListView->SetItemIndex(-1);
    TF_Element* folder = CompilationTree->AddElement(QString(), ShownFolder(), true, false);
    if (!folder) {
        NewFolderPending = false;
        return;
    }
    AddElementListItem(folder);
    UpdateDiskProgress();
    SortFileList();
    // Reset before EditRequested is emitted, since CanRenameSelected would otherwise refuse the
    // edit.
    NewFolderPending = false;
    // The row is looked up by element id only now, because SortFileList may have moved it.
    const int row = FileListView->RowOfElement(folder->id());
    FileListView->SetItemIndex(row);
    if (View && row >= 0)
        emit View->EditRequested(row);
    // Comes after the new row is selected: SetListEditMode takes the name to fall back on from the
    // current row.
    SetListEditMode(true);
}

bool TCompilationController::CanRenameSelected() const
{
    if (NewFolderPending || !FileListView || !CompilationTree)
        return false;
    const int row = FileListView->ItemIndex();
    if (row < 0)
        return false;
    const TF_Element* e = CompilationTree->GetElementByID(FileListView->Item(row).ElementId);
    // Elements marked OldElement keep their names, just as DeleteSelectedElements refuses to
    // remove them.
    return e && !e->IsSpecialOriginalFullName() && !e->OldElement;
}

void TCompilationController::RenameSelectedElement()
{
    if (!FileListView)
        return;
    const int row = FileListView->ItemIndex();
    if (CanRenameSelected()) {
        if (View)
            emit View->EditRequested(row);
    } else {
        FileListView->SetItemIndex(row);
    }
}

void TCompilationController::FileListEditing(int Row, bool& AllowEdit)
{
    if (!FileListView || Row < 0 || Row >= FileListView->Count())
        return;
    // CanRenameSelected judges the list's current row, not Row, so Row has to be selected first.
    if (!FileListView->IsSelected(Row))
        FileListView->SetItemIndex(Row);
    AllowEdit = CanRenameSelected();
    // A refused edit also passes through here with false, which drops EditedName and stamps
    // LastEditEnd.
    SetListEditMode(AllowEdit);
}

void TCompilationController::FileListKeyPress(QChar& Key)
{
    if (ListEditMode && IsForbiddenNameChar(Key))
        Key = QChar(0);
}

void TCompilationController::SetListEditMode(bool On)
{
    ListEditMode = On;
    if (On) {
        if (FileListView && CompilationTree) {
            const int row = FileListView->ItemIndex();
            // The name before editing is kept in EditedName, so RestoreEditedName has something to
            // return even when the row can no longer be resolved. The zero in LastEditEnd below
            // switches off the late re-sort in FileListChange.
            if (row >= 0) {
                FileListView->SetItemIndex(row);
                if (const TF_Element* e = CompilationTree->GetElementByID(FileListView->Item(row).ElementId))
                    EditedName = e->UsersName();
            }
        }
        LastEditEnd = 0;
    } else {
        EditedName.clear();
        LastEditEnd = Now();
    }
}

bool TCompilationController::ValidateNewName(const QString& S)
{
    try {
        // Only the part after the last separator is judged, without its extension. "music/" leaves
        // an empty base and is refused; with no separator cut stays -1 and the whole string is
        // taken. A base of 243 characters passes, one of 244 does not.
        qsizetype cut = -1;
        for (qsizetype i = S.size() - 1; i >= 0 && cut < 0; --i)
            if (S[i] == u'\\' || S[i] == u'/' || S[i] == u':')
                cut = i;
        const QString fileName = S.mid(cut + 1);
        const QString base = fileName.left(fileName.size() - ExtractFileExt(fileName).size()).trimmed();
        const bool invalid = S.isEmpty() || S == QLatin1String(".") || S == kBack || base.isEmpty() ||
                             base == QLatin1String(".") || base == kBack || base.size() > 243;
        if (!invalid)
            return true;
        // The user is told here, so callers only have to put the old name back.
        Prompt().MessageBox(sInvalidNameEntered, sProductName, MB_OK | MB_ICONINFORMATION);
    } catch (const std::exception&) {
        // The name counts as refused.
        LogSwallowed("TCompilationController.ValidateNewName");
    }
    return false;
}

void TCompilationController::ApplyNewName(QString& S, QString& Shown)
{
    S = RemoveForbiddenNameChars(S);
    Shown = S.trimmed();
    // Checked again although callers have validated already: removing forbidden characters may
    // have left an empty or otherwise refused name.
    if (ValidateNewName(S) && CanRenameSelected()) {
        const int row = FileListView->ItemIndex();
        TF_Element* e = CompilationTree->GetElementByID(FileListView->Item(row).ElementId);
        CompilationTree->RenameElement(e, S);
        FileListView->SetSubItem(row, 2, e->OriginalFullName());
        // The row shows the name as it now stands (its extension kept), trimmed.
        Shown = e->UsersName().trimmed();
        return;
    }
    if (FileListView)
        FileListView->SetItemIndex(FileListView->ItemIndex());
    RestoreEditedName(S);
    Shown = S.trimmed();
}

void TCompilationController::RestoreEditedName(QString& S)
{
    // EditedName is only the fallback; when the current row still resolves to an element, the
    // tree's own name replaces it below.
    S = EditedName;
    if (!FileListView || !CompilationTree)
        return;
    const int row = FileListView->ItemIndex();
    if (row < 0)
        return;
    FileListView->SetItemIndex(row);
    if (const TF_Element* e = CompilationTree->GetElementByID(FileListView->Item(row).ElementId))
        S = e->UsersName();
}

void TCompilationController::FileListEdited(int Row, QString& S)
{
    if (ListEditMode && FileListView && Row >= 0 && Row < FileListView->Count()) {
        // ApplyNewName and RestoreEditedName both work on the current row, so it must be Row
        // before either runs.
        if (!FileListView->IsSelected(Row))
            FileListView->SetItemIndex(Row);
        if (ValidateNewName(S)) {
            QString shown;
            ApplyNewName(S, shown);
            S = shown;
        } else {
            RestoreEditedName(S);
        }
        FileListView->SetCaption(Row, S);
        // Edit mode ends only once S is settled, because ending it clears EditedName.
        SetListEditMode(false);
    }
    SortFileList();
}

void TCompilationController::CancelListEdit()
{
    if (!ListEditMode)
        return;
    QString s;
    RestoreEditedName(s);
    if (FileListView && FileListView->ItemIndex() >= 0)
        FileListView->SetCaption(FileListView->ItemIndex(), s);
    SetListEditMode(false);
    SortFileList();
}

void TCompilationController::FileListChange(int Row)
{
    if (!FileListView)
        return;
    // A change arriving during an edit finishes that edit: the row's caption is taken as the
    // entered name.
    if (ListEditMode) {
        if (Row >= 0 && Row < FileListView->Count()) {
            QString caption = FileListView->Item(Row).Caption;
            if (ValidateNewName(caption)) {
                QString shown;
                ApplyNewName(caption, shown);
            } else {
                RestoreEditedName(caption);
                FileListView->SetCaption(Row, caption);
            }
        }
        SetListEditMode(false);
        SortFileList();
        return;
    }
    // A change shortly after an edit sorts the list again. With the edit ended at 1000, a change
    // at 1300 sorts; one at 1000 or at 1500 does not, as both bounds are exclusive.
    const qint64 since = Now() - LastEditEnd;
    if (LastEditEnd != 0 && since > 0 && since < 500)
        SortFileList();
}

// ---- Deleting and clearing ------------------------------------------------------------

void TCompilationController::DeleteSelectedElements()
{
    if (FCommandBusy || !FileListView || !CompilationTree)
        return;
    TBusy busy(FCommandBusy);
    if (Wizard)
        Wizard->MainItemRENABLE(false);
    // Its destructor runs at the end of the inner block, also when an exception leaves it, so the
    // menu item is enabled again and LastDeleteTick marks the end of the command.
    struct TRestore {
        TCompilationController& C;
        ~TRestore()
        {
            if (C.Wizard)
                C.Wizard->MainItemRENABLE(true);
            C.LastDeleteTick = C.Now();
        }
    };
    {
        TRestore restore{*this};
        TMassIntLong ids;
        int lowestDeleted = -1;
        bool asked = false, told = false;
        // Walks upwards so that deleting a row shifts only rows already visited. With rows 2 and 5
        // selected, 5 goes first, 2 keeps its index, and lowestDeleted ends as 2.
        for (int row = FileListView->Count() - 1; row >= 0; --row) {
            if (!FileListView->IsSelected(row))
                continue;
            const TF_Element* e = CompilationTree->GetElementByID(FileListView->Item(row).ElementId);
            if (!e || e->IsSpecialOriginalFullName())
                continue;
            if (e->OldElement) {
                if (!asked && !told) {
                    Prompt().MessageBox(sAppendCannotDelete, sProductName, MB_OK | MB_ICONINFORMATION);
                    told = true;
                }
                continue;
            }
            if (!asked) {
                // Once the notice about old elements has been shown, the first deletable row ends
                // the loop, so nothing is deleted. If a deletable row comes first, the question is
                // asked instead and old elements above it are skipped silently.
                if (told)
                    break;
                LastDeleteTick = Now();
                asked = true;
                if (Prompt().MessageBox(sDeleteSelectedQuestion, sProductName, MB_YESNO | MB_ICONQUESTION) !=
                    ModalResult::mrYes)
                    break;
            }
            // Ids are only collected here; the tree drops the elements in one call after the loop.
            // Answering no leaves the list empty, and the refresh below still runs.
            ids.push_back(e->id());
            FileListView->DeleteItem(row);
            lowestDeleted = row;
        }
        CompilationTree->DelElement(ids);

        TF_Element* shown = ShownFolder();
        if (View && Controls.PathBox && shown)
            View->SetPathText(CompilationTree->GetElementFullPath(shown));
        if (FileListView->Count() > 0 && shown) {
            const TF_Element* first = CompilationTree->GetElementByID(FileListView->Item(0).ElementId);
            // The ".." row shows the size of the shown folder, which the deletion has changed.
            if (first && first->OriginalFullName() == kBack)
                FileListView->SetSubItem(0, 0, CompilationTree->GetCorrectSize(shown, false));
        }
        UpdateDiskProgress();
        // Selection moves to where the topmost deleted row was, or to the new last row: deleting
        // row 7 of 8 gives min(7, 6) = 6. An emptied list gives -1.
        if (ids.empty() && FileListView->ItemIndex() < 0)
            FileListView->SetItemIndex(FileListView->Count() > 0 ? 0 : -1);
        else if (lowestDeleted >= 0)
            FileListView->SetItemIndex(std::min(lowestDeleted, FileListView->Count() - 1));
    }
    UpdateListHint(QString());
    if (View)
        emit View->FocusListRequested();
}

void TCompilationController::ClearCompilation(bool Ask)
{
    if (!CompilationTree)
        return;
    // An open edit is closed before its row and element disappear.
    if (ListEditMode) {
        SetListEditMode(false);
        SortFileList();
    }
    QString question = sClearListQuestion;
    if (ProjectType == 2)
        question += QStringLiteral("\n\r") + sClearAppendNote;
    // Without Ask, neither the busy flag nor an empty compilation stops the clearing.
    if (Ask) {
        if (FCommandBusy || CompilationTree->GetRealCountElements() == 0)
            return;
        if (Prompt().MessageBox(question, sAttention, MB_YESNO | MB_ICONQUESTION) != ModalResult::mrYes)
            return;
    }
    if (FileListView)
        FileListView->Clear();
    CompilationTree->ClearAll(true);
    if (ProjectType != 6 && View && Controls.PathBox) {
        View->SetPathText(QString());
        View->SetPathText(CompilationTree->GetElementFullPath(CompilationTree->Root()));
    }
    // For this project type the root is filled again from the selected drive, so the compilation
    // need not end up empty. UpdateDiskProgress follows so that it sees the refilled tree.
    if (ProjectType == 2)
        AddFolderContentToRoot(GetSelectedDriveRoot(-1));
    NavigatorStep(0);
    UpdateDiskProgress();
}
