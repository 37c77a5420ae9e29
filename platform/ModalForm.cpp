/*
 * Sends the program's modal dialogs through a replaceable hook; while current is null, ExecHook
 * runs the dialog's own exec loop, and a Rejected result is turned into mrCancel.
 */
#include "platform/ModalForm.h"

#include "platform/Prompt.h"

#include <QDialog>

namespace {

class ExecHook final : public IModalHook {
public:
    int ShowModal(QDialog& form) override { return ModalResultOf(form.exec()); }
};

IModalHook* current = nullptr;

} // namespace

int ModalResultOf(int execResult)
{
    return execResult == QDialog::Rejected ? ModalResult::mrCancel : execResult;
}

int ShowModalForm(QDialog& form)
{
    static ExecHook execHook;
    IModalHook& hook = current ? *current : execHook;
    return hook.ShowModal(form);
}

void SetModalHook(IModalHook* hook)
{
    current = hook;
}
