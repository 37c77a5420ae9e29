#pragma once

#include <QString>

// The program's message box and the quoted shell open that many windows use.

// Shows text in a message box captioned with the product name ("Велмора"),
// flags giving buttons and icon (platform/Prompt.h); the button pressed.
// Goes through the program's one prompt, so tests answer it.
int AppMessageBox(const QString& text, unsigned flags);

// Opens a web page, a folder or a document with the desktop's default (see
// platform/DesktopShell.h for what is refused); above 32 when done.
int ShellOpenQuoted(const QString& path);
