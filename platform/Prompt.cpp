#include "platform/Prompt.h"

#include <QtGlobal>

namespace {

// Without the desktop's own prompt (a program without QtGui) nobody can
// answer: the text goes to the error output and the box counts as closed.
class UnattendedPrompt final : public IPrompt {
public:
    int MessageBox(const QString& text, const QString& caption, unsigned flags) override
    {
        qWarning("%s: %s", qUtf8Printable(caption), qUtf8Printable(text));
        return ClosedBoxAnswer(flags);
    }
};

IPrompt* current = nullptr;
IPrompt* desktop = nullptr;

} // namespace

int ClosedBoxAnswer(unsigned flags)
{
    using namespace MessageBoxFlags;
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
    case MB_ABORTRETRYIGNORE:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return ModalResult::mrCancel;
    case MB_YESNO:
        return ModalResult::mrNo;
    default:
        return ModalResult::mrOk; // a box with OK alone
    }
}

IPrompt& Prompt()
{
    static UnattendedPrompt unattended;
    if (current)
        return *current;
    return desktop ? *desktop : unattended;
}

void SetPrompt(IPrompt* prompt)
{
    current = prompt;
}

void SetDesktopPrompt(IPrompt* prompt)
{
    desktop = prompt;
}
