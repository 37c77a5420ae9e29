#pragma once

// A compilation page for the controller tests: a controller of its own with
// a list, a view, a wizard host that docks pages by remaking the tree, and a
// dialog host that answers from a script.

#include "compilation/PreInterfaceUnit.h"

#include <deque>
#include <functional>
#include <vector>

namespace ctltest {

class ScriptedDialogs final : public ICompilationDialogs {
public:
    struct Asked {
        QString Name;
        bool ExistingOnDisc;
    };
    TReplaceAnswer AskReplaceFile(const QString& Name, bool ExistingOnDisc) override;
    bool SelectAutorunElement(int DockMode, QString& AutorunTXT, int& AutorunID) override;
    void ShowAddFolderFiles() override { ++AddDialogShown; }

    // Each clash takes the next reply; with none left the dialog is closed (2).
    std::deque<TReplaceAnswer> Replies;
    // Runs while the clash dialog is open (a modal dialog serves events).
    std::function<void()> WhileAsked;
    std::vector<Asked> ReplaceAsked;
    // The element the autorun chooser picks (its disc path and id); -1: cancelled.
    int AutorunPick = -1;
    QString AutorunPickPath;
    int AddDialogShown = 0;
};

class TestWizard final : public IWizardHost {
public:
    explicit TestWizard(TCompilationController& C) : FC(C) {}
    // Docks a page of that mode: the old tree goes, the new mode's tree comes.
    void SetWizardMode(int Mode) override;
    void ButtonNextClick() override { ++NextClicks; }
    void ButtonCancelClick() override { ++CancelClicks; }
    void LockWindowUpdate(bool Lock) override { Locks += Lock ? 1 : -1; }
    void MainItemRENABLE(bool Enabled) override { MainEnabled.push_back(Enabled); }
    TDiscBurner* Burner() override { return BurnerComponent; }

    std::vector<int> Modes;
    int NextClicks = 0;
    int CancelClicks = 0;
    int Locks = 0;
    std::vector<bool> MainEnabled;
    TDiscBurner* BurnerComponent = nullptr;

private:
    TCompilationController& FC;
};

struct Page {
    explicit Page(int Mode);
    ~Page();

    // The captions of the list's rows, in order.
    QStringList Rows() const;
    // The disc names in a folder (the root when none is given), in child
    // order; back entries only when asked.
    QStringList Names(const TF_Element* Folder = nullptr, bool WithBack = false);
    // Selects exactly the rows showing these disc names.
    void Select(const QStringList& Names);
    TTreeFSCDManager& Tree() { return *c.CompilationTree; }
    TF_Element* Root() { return c.CompilationTree->Root(); }

    TCompilationController c;
    TFileListModel list;
    TCompilationView view;
    ScriptedDialogs dialogs;
    TestWizard wizard{c};
};

} // namespace ctltest
