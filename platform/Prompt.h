#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Every question and notice to the user goes through one prompt, so that tests
// can answer it. Buttons, icons and results keep the message-box numbers the
// rest of the program is written with.
namespace MessageBoxFlags {
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
} // namespace MessageBoxFlags

namespace ModalResult {
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAll = 10;
} // namespace ModalResult

class IPrompt {
public:
    virtual ~IPrompt() = default;
    // Shows text with caption; flags combine buttons and icon as above.
    // Returns the pressed button as a modal result.
    virtual int MessageBox(const QString& text, const QString& caption, unsigned flags) = 0;
    // Lets the user pick a folder under caption; the chosen folder, empty when
    // cancelled. A prompt that cannot show a picker answers as if cancelled.
    virtual QString ChooseFolder(const QString& caption) { return {}; }
    // Lets the user pick an existing file to open, starting in folder (or at
    // a file named there). filter is a Qt name-filter list such as
    // "Проект (*.vlp);;Все файлы (*.*)". The chosen path, empty when cancelled.
    virtual QString ChooseOpenFile(const QString& caption, const QString& folder, const QString& filter) { return {}; }
    // Lets the user pick several existing files at once; empty when cancelled.
    virtual QStringList ChooseOpenFiles(const QString& caption, const QString& folder, const QString& filter)
    {
        return {};
    }
    // Lets the user name a file to save, suggested being the proposed path.
    // The chosen path, empty when cancelled.
    virtual QString ChooseSaveFile(const QString& caption, const QString& suggested, const QString& filter)
    {
        return {};
    }
};

// The prompt in use: the one a test put in place, else the message boxes and
// pickers of the window system (there when the program links
// velmora_platform), else one that answers every question as a closed box.
IPrompt& Prompt();

// Puts another prompt in place (tests); nullptr restores the default.
// The caller keeps ownership.
void SetPrompt(IPrompt* prompt);
// Called once by the platform's GUI half as the program starts.
void SetDesktopPrompt(IPrompt* prompt);

// What a box answers when the user closes it by its frame: OK for a box with
// OK alone, No for Yes/No, Cancel for the others.
int ClosedBoxAnswer(unsigned flags);
