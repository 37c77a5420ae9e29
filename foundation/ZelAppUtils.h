#pragma once

#include <QString>

#include <functional>

// The program's message box and the quoted shell open that many windows use.

// Shows text in a message box captioned with the product name ("Велмора"),
// flags giving buttons and icon (platform/Prompt.h); the button pressed.
// Goes through the program's one prompt, so tests answer it.
int AppMessageBox(const QString& text, unsigned flags);

// Opens a web page, a folder or a document with the desktop's default (see
// platform/DesktopShell.h for what is refused); above 32 when done.
int ShellOpenQuoted(const QString& path);

// The erase dialog belongs to the window layer; it puts its launcher here at
// start, so that the burn road and disc copy below it can open the dialog.
struct TEraseDiscDialogLauncher {
    // The dialog starts erasing the wizard's drive at once; True when it closed with OK (the disc is erased).
    std::function<bool()> Show;
    // The same on the drive DeviceIndex, with its open-after-erase and mode flags.
    std::function<bool(bool OpenAfterErase, bool EraseMode, int DeviceIndex)> ShowFor;
};
void SetEraseDiscDialogLauncher(TEraseDiscDialogLauncher Launcher);

// Shows the erase dialog; False when none is installed.
bool ShowEraseDiscDialog();
bool ShowEraseDiscDialogFor(bool OpenAfterErase, bool EraseMode, int DeviceIndex);
