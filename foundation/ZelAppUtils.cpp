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
