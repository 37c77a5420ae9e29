// The desktop's own answers to the platform's seams: message boxes and
// pickers for the prompt, the browser and the file manager for the launcher.
// A program that links velmora_platform gets them in place at its start.

#include "platform/DesktopShell.h"
#include "platform/FileViewTexts.h"
#include "platform/Prompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>

#include <vector>

namespace {

// Answers the prompt with modal Qt dialogs over the active window. Each call builds its dialog on
// the stack and blocks in exec() until the user answers, so it needs a running QApplication and
// must be called on the main thread. The object holds no state between calls.
class WidgetPrompt final : public IPrompt {
public:
    int MessageBox(const QString& text, const QString& caption, unsigned flags) override
    {
        using namespace MessageBoxFlags;
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(caption);
        box.setText(text);
        // The flags pack separate choices into one number: these four bits pick the icon, the
        // lowest four the set of buttons. A value without a case here leaves the box without an
        // icon.
        switch (flags & 0xF0) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
        }
        // Ties a Qt button to its caption and to the modal result the caller gets, so that one
        // list serves both to build the box and to translate the answer.
        struct Button {
            QMessageBox::StandardButton button;
            const char* text;
            int result;
        };
        static const Button ok{QMessageBox::Ok, "OK", ModalResult::mrOk};
        static const Button cancel{QMessageBox::Cancel, "Отмена", ModalResult::mrCancel};
        static const Button yes{QMessageBox::Yes, "Да", ModalResult::mrYes};
        static const Button no{QMessageBox::No, "Нет", ModalResult::mrNo};
        static const Button abort{QMessageBox::Abort, "Прервать", ModalResult::mrAbort};
        static const Button retry{QMessageBox::Retry, "Повтор", ModalResult::mrRetry};
        static const Button ignore{QMessageBox::Ignore, "Пропустить", ModalResult::mrIgnore};
        std::vector<Button> buttons;
        switch (flags & 0x0F) {
        case MB_OKCANCEL:
            buttons = {ok, cancel};
            break;
        case MB_ABORTRETRYIGNORE:
            buttons = {abort, retry, ignore};
            break;
        case MB_YESNOCANCEL:
            buttons = {yes, no, cancel};
            break;
        case MB_YESNO:
            buttons = {yes, no};
            break;
        case MB_RETRYCANCEL:
            buttons = {retry, cancel};
            break;
        default:
            buttons = {ok};
            break;
        }
        int index = 0;
        // Counts along the list chosen above, not the order on screen, which Qt arranges by the
        // desktop's style. For MB_YESNO with MB_DEFBUTTON2 the index is 1, so "Нет" becomes the
        // default.
        const int defaultIndex = (flags & MB_DEFBUTTON2) ? 1 : 0;
        for (const auto& b : buttons) {
            box.addButton(b.button);
            // addButton gives a standard button Qt's own caption, so the text can be replaced only
            // after it.
            box.button(b.button)->setText(QString::fromUtf8(b.text));
            if (index++ == defaultIndex)
                box.setDefaultButton(b.button);
        }
        const auto pressed = QMessageBox::StandardButton(box.exec());
        for (const auto& b : buttons)
            if (b.button == pressed)
                return b.result;
        // Reached when exec() returns something other than one of the listed buttons; the answer
        // then depends on the flags alone.
        return ClosedBoxAnswer(flags);
    }

    QString ChooseFolder(const QString& caption) override
    {
        // A cancelled dialog gives an empty list, and value(0) turns that into an empty string
        // where indexing would be out of range. The other pickers of a single path rely on the
        // same.
        return RunFileDialog(caption, QString(), QString(), QFileDialog::Directory, QFileDialog::AcceptOpen).value(0);
    }

    QString ChooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override
    {
        return RunFileDialog(caption, folder, filter, QFileDialog::ExistingFile, QFileDialog::AcceptOpen).value(0);
    }

    QStringList ChooseOpenFiles(const QString& caption, const QString& folder, const QString& filter) override
    {
        return RunFileDialog(caption, folder, filter, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen);
    }

    QString ChooseSaveFile(const QString& caption, const QString& suggested, const QString& filter) override
    {
        // AnyFile lets the user name a file that does not exist yet.
        return RunFileDialog(caption, suggested, filter, QFileDialog::AnyFile, QFileDialog::AcceptSave).value(0);
    }

private:
    // As Qt's own static pickers do, with the sizes and dates of the dialog's
    // file list in the program's locale (a desktop's native dialog keeps its own).
    static QStringList RunFileDialog(const QString& caption, const QString& start, const QString& filter,
                                     QFileDialog::FileMode mode, QFileDialog::AcceptMode accept)
    {
        QFileDialog dialog(QApplication::activeWindow(), caption, start, filter);
        dialog.setFileMode(mode);
        dialog.setAcceptMode(accept);
        if (mode == QFileDialog::Directory)
            dialog.setOption(QFileDialog::ShowDirsOnly);
        // The dialog is the model's parent, so the model is destroyed with it.
        dialog.setProxyModel(new TFileViewTexts(&dialog));
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles();
    }
};

// Hands work to other programs through Qt and the session bus. The results tell whether the
// request was passed on or the process started, not how the other program fared afterwards.
class DesktopLauncher final : public DesktopShell::ILauncher {
public:
    bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    bool ShowItems(const QList<QUrl>& items) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        QDBusInterface fileManager(QStringLiteral("org.freedesktop.FileManager1"),
                                   QStringLiteral("/org/freedesktop/FileManager1"),
                                   QStringLiteral("org.freedesktop.FileManager1"), bus);
        // Not valid when no file manager offers this interface on the bus; false lets the caller
        // tell that nothing was shown.
        if (!fileManager.isValid())
            return false;
        // The call below blocks this thread until the reply comes, so the limit of 5000 ms bounds
        // the wait for a file manager that hangs. Running out of time yields an error message,
        // hence false.
        fileManager.setTimeout(5000);
        QStringList uris;
        // The interface expects URIs, not paths, so special characters are percent-encoded: a
        // space in a name becomes %20.
        for (const QUrl& item : items)
            uris << item.toString(QUrl::FullyEncoded);
        const QDBusMessage reply = fileManager.call(QStringLiteral("ShowItems"), uris, QString());
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    bool StartDetached(const QString& program, const QStringList& args, const QString& workingFolder) override
    {
        return QProcess::startDetached(program, args, workingFolder);
    }
};

// Runs while the program starts, before main().
struct Installer {
    // No QApplication exists yet at this point, so constructing the two objects must not touch
    // widgets or the bus; they do so only when called. Being function-local statics, they outlive
    // this constructor, and the addresses handed over stay valid while main() runs.
    Installer()
    {
        static WidgetPrompt prompt;
        static DesktopLauncher launcher;
        SetDesktopPrompt(&prompt);
        DesktopShell::SetDesktopLauncher(&launcher);
    }
} installer;

} // namespace
