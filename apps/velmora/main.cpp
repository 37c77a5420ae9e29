// The disc studio's entry point.
#include "shell/Main.h"
#include "backup/DlgHolvaneSettings.h"
#include "backup/DlgInsertBackDataDisk.h"
#include "backup/pages/HolvanePages.h"
#include "compilation/widgets/DlgCloneData.h"
#include "media/videodvd/DlgSelectVideo.h"
#include "media/widgets/WizardPageDVDRip.h"
#include "platform/RussianQt.h"
#include "shell/AudioPages.h"
#include "shell/ProgramEntry.h"
#include "shell/ShellParts.h"

namespace {

// The parts of the program above the shell offer their dialogs (and, as they
// come, their task pages) to the main window before it is made.
void RegisterParts()
{
    RegisterShellParts();
    RegisterAudioPages();
    TMainForm::SetDialogOpener(TMainDialog::BackupSettings, &ShowHolvaneSettings);
    RegisterVideoDvdPage();
    TMainForm::SetDialogOpener(TMainDialog::CopyDisc, &ShowCloneDataDialog);
    SetCloneInsertDiscPrompt(InsertDiscPromptOf<TFormInsertnNewDataDisk>());
    RegisterDVDRipPage();
    RegisterBackupPages();
}

} // namespace

int main(int argc, char** argv)
{
    UseRussianQt();
    return ProgramEntry(argc, argv, &RegisterParts);
}
