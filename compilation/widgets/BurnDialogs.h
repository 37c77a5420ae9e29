#pragma once

// The burn road's dialogs as the program shows them, and the autorun
// element chooser that the compilation's dialogs (TCompilationDialogs) open.

#include "compilation/PreInterfaceUnit.h"

#include <functional>

class QWidget;

class TBurnDialogs : public IBurnDialogs {
public:
    // Parent: the window the dialogs belong to (may be null).
    explicit TBurnDialogs(QWidget* Parent = nullptr) : FParent(Parent) {}

    // The wizard's burner, whose tray the drive dialog opens.
    std::function<TDiscBurner*()> Burner;
    // The rip-source chooser, which belongs to the rip task; without it the
    // choice is cancelled.
    std::function<int(TComboState& DeviceCB, QString& Folder)> RipSourceChooser;

    int SelectDevice(TComboState& DeviceCB) override;
    int AskRewrite() override;
    int SelectRipSource(TComboState& DeviceCB, QString& Folder) override;

private:
    QWidget* FParent;
};

// TFormSelectAutorunCD over the controller's compilation: True with the
// chosen file's disc path and id.
bool SelectAutorunElementDialog(QWidget* Parent, TCompilationController& Controller, int DockMode, QString& AutorunTXT,
                                int& AutorunID);
