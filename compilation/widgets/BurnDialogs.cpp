/*
 * Runs modal forms on the stack and hands back their result codes, so each form is gone once its
 * answer is known. The drive choice works directly on the caller's combo state.
 */
#include "compilation/widgets/BurnDialogs.h"

#include "compilation/widgets/DlgRewriteRequest.h"
#include "compilation/widgets/DlgSelectAutorunCD.h"
#include "compilation/widgets/DlgSelectDevice.h"
#include "foundation/ZelLocalization.h"
#include "platform/ModalForm.h"
#include "platform/Prompt.h"

int TBurnDialogs::SelectDevice(TComboState& DeviceCB)
{
    TFormSelectDevice form(FParent);
    // The burner is asked for at each call, so the form gets the current one, or null when no
    // callback is set.
    form.Burner = Burner ? Burner() : nullptr;
    form.BindDevices(&DeviceCB);
    return ShowModalForm(form);
}

int TBurnDialogs::AskRewrite()
{
    TFormRewriteRequest form(FParent);
    return ShowModalForm(form);
}

int TBurnDialogs::SelectRipSource(TComboState& DeviceCB, QString& Folder)
{
    return RipSourceChooser ? RipSourceChooser(DeviceCB, Folder) : ModalResult::mrCancel;
}

bool SelectAutorunElementDialog(QWidget* Parent, TCompilationController& Controller, int DockMode, QString& AutorunTXT,
                                int& AutorunID)
{
    TFormSelectAutorunCD form(Controller, Parent);
    form.DockMode = DockMode;
    // On a result other than mrOk the two output arguments keep the caller's values.
    if (ShowModalForm(form) != ModalResult::mrOk)
        return false;
    AutorunTXT = form.AutorunTXT;
    AutorunID = form.AutorunID;
    return true;
}
