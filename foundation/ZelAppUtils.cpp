/*
 * Hands message boxes and shell opens to the platform layer, and holds one process-wide launcher
 * through which lower code opens the erase dialog.
 */
#include "foundation/ZelAppUtils.h"

#include "foundation/ZelLocalization.h"
#include "platform/DesktopShell.h"
#include "platform/Prompt.h"

int AppMessageBox(const QString& text, unsigned flags)
{
    return Prompt().MessageBox(text, sProductName, flags);
}

int ShellOpenQuoted(const QString& path)
{
    return DesktopShell::OpenWithDefault(path);
}

namespace {

// Built on the first call, so code installing a launcher during static initialisation finds it
// ready.
TEraseDiscDialogLauncher& EraseDiscDialogLauncher()
{
    static TEraseDiscDialogLauncher launcher;
    return launcher;
}

} // namespace

void SetEraseDiscDialogLauncher(TEraseDiscDialogLauncher Launcher)
{
    EraseDiscDialogLauncher() = std::move(Launcher);
}

bool ShowEraseDiscDialog()
{
    const auto& show = EraseDiscDialogLauncher().Show;
    // Calling an empty std::function would throw; false here reads the same as a dialog not closed
    // with OK.
    return show ? show() : false;
}

bool ShowEraseDiscDialogFor(bool OpenAfterErase, bool EraseMode, int DeviceIndex)
{
    const auto& show = EraseDiscDialogLauncher().ShowFor;
    return show ? show(OpenAfterErase, EraseMode, DeviceIndex) : false;
}
