/*
 * Hands the wizard one factory for each task number, so a page is built under the given parent
 * when its factory is called.
 */
#include "backup/pages/HolvanePages.h"

#include "backup/pages/DlgDataRestore.h"
#include "backup/pages/DlgHolvane.h"

void RegisterBackupPages()
{
    RegisterWizardPage({14},
                       [](TFormWizard& W, QWidget* Parent) -> TWizardPage* { return new TFormHolvane(W, Parent); });
    RegisterWizardPage({15},
                       [](TFormWizard& W, QWidget* Parent) -> TWizardPage* { return new TFormDataRestore(W, Parent); });
}
