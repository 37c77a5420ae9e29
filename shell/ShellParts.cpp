/*
 * Registers a lambda that builds a new TFormSelectFiles for five modes, then the erase dialog.
 */
#include "shell/ShellParts.h"

#include "shell/DlgCleanDisk.h"
#include "shell/DlgSelectFiles.h"

void RegisterShellParts()
{
    RegisterWizardPage({0, 1, 2, 9, 10},
                       [](TFormWizard& Wizard, QWidget* Parent) { return new TFormSelectFiles(Wizard, Parent); });
    RegisterEraseDialog();
}
