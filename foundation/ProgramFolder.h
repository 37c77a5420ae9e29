#pragma once

#include <QString>

// The folder of the running executable, with a trailing "/". Set when the
// program loads (before any window exists); the program's own data files
// ("Data/", "Presets/", "Templates/") are found below it. Tests may set it.
extern QString ProgramPath;

// Sets ProgramPath from the running executable again.
void InitProgramPath();
