#pragma once

#include <QString>

// The program's start: one running instance per user. A second start hands
// its document to the first instance and ends at once with 0; the first
// instance shows the main window and runs until it closes.
//
// BeforeWindow runs once the application object exists and before the main
// window is made (the subsystems register their pages and dialogs there).
int ProgramEntry(int argc, char** argv, void (*BeforeWindow)() = nullptr);

class TMainForm;
class TSingleInstance;

// Lets the first instance answer second starts: any connection raises the
// window, a message goes to its WMCopyData.
void ConnectInstance(TSingleInstance& Instance, TMainForm& Form);

// What a second start hands over for its first argument: "STARTPROJ:::" and
// the path made absolute against workingFolder.
QString HandOverText(const QString& Argument, const QString& WorkingFolder);
