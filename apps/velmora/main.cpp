// The disc studio's entry point.
#include "shell/Main.h"
#include "backup/DlgHolvaneSettings.h"
#include "backup/pages/HolvanePages.h"
#include "shell/ProgramEntry.h"
#include "shell/ShellParts.h"

namespace {

// The parts of the program above the shell offer their dialogs (and, as they
// come, their task pages) to the main window before it is made.
void RegisterParts()
{
    RegisterShellParts();
    TMainForm::SetDialogOpener(TMainDialog::BackupSettings, &ShowHolvaneSettings);
    RegisterBackupPages();
}

} // namespace

int main(int argc, char** argv)
{
    return ProgramEntry(argc, argv, &RegisterParts);
}
