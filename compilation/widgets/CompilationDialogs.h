#pragma once

// The controller's modal dialogs as windows: the name-clash question, the
// autorun element chooser and the add-files dialog, each owned by Parent.

#include "compilation/PreInterfaceUnit.h"

#include <functional>

class QWidget;

class TCompilationDialogs final : public ICompilationDialogs {
public:
    TCompilationDialogs(TCompilationController& Controller, QWidget* Parent);

    TReplaceAnswer AskReplaceFile(const QString& Name, bool ExistingOnDisc) override;
    bool SelectAutorunElement(int DockMode, QString& AutorunTXT, int& AutorunID) override;
    void ShowAddFolderFiles() override;

    // The autorun element chooser (TFormSelectAutorunCD); without one nothing
    // can be chosen from the compilation.
    std::function<bool(int DockMode, QString& AutorunTXT, int& AutorunID)> AutorunChooser;

private:
    TCompilationController& FController;
    QWidget* FParent;
};
