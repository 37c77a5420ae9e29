/*
 * Opens the dialogs that the compilation controller asks for over one parent window and turns the
 * user's answers into plain return values. The autorun choice goes through a replaceable callback,
 * which the constructor points at SelectAutorunElementDialog.
 */
#include "compilation/widgets/CompilationDialogs.h"

#include "compilation/widgets/BurnDialogs.h"
#include "compilation/widgets/DlgAddFolderFiles.h"
#include "compilation/widgets/DlgReplaceFile.h"

#include <QCheckBox>
#include <QCommandLinkButton>

TCompilationDialogs::TCompilationDialogs(TCompilationController& Controller, QWidget* Parent)
    : FController(Controller), FParent(Parent)
{
    // The callback holds this object's address, so a copy of the object would still call into the
    // original.
    AutorunChooser = [this](int DockMode, QString& AutorunTXT, int& AutorunID) {
        return SelectAutorunElementDialog(FParent, FController, DockMode, AutorunTXT, AutorunID);
    };
}

TReplaceAnswer TCompilationDialogs::AskReplaceFile(const QString& Name, bool ExistingOnDisc)
{
    TFormReplaceFile dialog(FParent);
    // An element already on the disc cannot be replaced: the button says so and takes no clicks,
    // while the other answers stay open.
    if (ExistingOnDisc) {
        dialog.ReplaceBtn->setText(sCannotReplaceDiscElement);
        dialog.ReplaceBtn->setEnabled(false);
    }
    const int result = dialog.exec();
    return {result, dialog.ForAllCB->isChecked()};
}

bool TCompilationDialogs::SelectAutorunElement(int DockMode, QString& AutorunTXT, int& AutorunID)
{
    return AutorunChooser && AutorunChooser(DockMode, AutorunTXT, AutorunID);
}

void TCompilationDialogs::ShowAddFolderFiles()
{
    TFormAddFolderFiles dialog(FController, FParent);
    dialog.exec();
}
