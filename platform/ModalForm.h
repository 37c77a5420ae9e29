#pragma once

#include <functional>

class QDialog;

// Every modal window of the program (its own dialogs, not the message boxes
// and file choosers of the prompt) is shown through here, so that tests can
// answer it: look at the form, press its buttons, and say how it closed.
//
// Results are modal results (platform/Prompt.h): a form closed by its frame
// or by Esc answers mrCancel unless it chose another result itself.
class IModalHook {
public:
    virtual ~IModalHook() = default;
    // Shows form modally and returns its modal result.
    virtual int ShowModal(QDialog& form) = 0;
};

// Shows form modally through the hook in place (by default the window
// system's own modal loop) and returns its modal result.
int ShowModalForm(QDialog& form);

// Puts another hook in place (tests); nullptr restores the default.
// The caller keeps ownership.
void SetModalHook(IModalHook* hook);

// The modal result of a finished QDialog::exec: Rejected becomes mrCancel.
int ModalResultOf(int execResult);
