/*
 * Stands in for the user and the wizard around a controller. The controller's questions land in
 * ScriptedDialogs, which logs clashes and answers from the script, while a mode change lands in
 * TestWizard, which swaps the controller's tree. Page joins these parts and reads results back
 * through the list captions or the tree.
 */
#include "compilation/tests/ControllerTestSupport.h"

namespace ctltest {

TReplaceAnswer ScriptedDialogs::AskReplaceFile(const QString& Name, bool ExistingOnDisc)
{
    ReplaceAsked.push_back({Name, ExistingOnDisc});
    // Runs before Replies is looked at, so the callback can still add the answer to this very
    // question.
    if (WhileAsked)
        WhileAsked();
    if (Replies.empty())
        return {2, false};
    const TReplaceAnswer reply = Replies.front();
    Replies.pop_front();
    return reply;
}

bool ScriptedDialogs::SelectAutorunElement(int DockMode, QString& AutorunTXT, int& AutorunID)
{
    if (AutorunPick < 0)
        return false;
    AutorunTXT = AutorunPickPath;
    AutorunID = AutorunPick;
    return true;
}

void TestWizard::SetWizardMode(int Mode)
{
    Modes.push_back(Mode);
    FC.CloseProjectQuery(false);
    FC.ProjectType = Mode;
    FC.CreateTreeManager();
}

Page::Page(int Mode)
{
    c.ProjectType = Mode;
    TPageControls all;
    all.WaitPanel = all.PathBox = all.OpenProjectDialog = all.SaveProjectDialog = true;
    all.UsedSizeLabel = all.FreeSizeLabel = all.BackButton = all.ForwardButton = true;
    all.AutorunDialogs = all.AutorunEdits = all.ListPopup = true;
    c.Publish(&list, &view, all);
    c.Dialogs = &dialogs;
    c.Wizard = &wizard;
    c.CreateTreeManager();
}

Page::~Page()
{
    // The body runs before the members are destroyed, so the project closes while the list, view
    // and hosts still exist.
    c.CloseProjectQuery(false);
}

QStringList Page::Rows() const
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << c.ShowElementCaption(list.Item(i));
    return out;
}

QStringList Page::Names(const TF_Element* Folder, bool WithBack)
{
    QStringList out;
    for (const TF_Element* e : Tree().NavigationManager->GetFolderContentAsElements(Folder ? Folder : Root()))
        if (WithBack || !e->IsSpecialOriginalFullName())
            out << e->UsersName();
    return out;
}

void Page::Select(const QStringList& Names)
{
    list.SetItemIndex(-1);
    // Matching goes by caption, so rows with equal captions are all selected and a name without a
    // row is passed over silently.
    for (int i = 0; i < list.Count(); ++i)
        if (Names.contains(c.ShowElementCaption(list.Item(i))))
            list.SetSelected(i, true);
}

} // namespace ctltest
