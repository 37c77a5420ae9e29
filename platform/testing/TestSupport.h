#pragma once

// Small helpers shared by the test programs.

#include "platform/DesktopShell.h"
#include "platform/ModalForm.h"
#include "platform/Prompt.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

namespace testing_support {

// Answers the program's questions from a queue and remembers what was asked.
// With the queue empty it answers defaultAnswer.
class ScriptedPrompt final : public IPrompt {
public:
    struct Asked {
        QString text;
        QString caption;
        unsigned flags;
    };

    ScriptedPrompt();
    ~ScriptedPrompt() override;

    void Answer(int result) { FAnswers.push_back(result); }
    int MessageBox(const QString& text, const QString& caption, unsigned flags) override;

    // Folder pickers are answered from their own queue (empty: cancelled) and
    // their captions remembered.
    void AnswerFolder(const QString& folder) { FFolders.push_back(folder); }
    QString ChooseFolder(const QString& caption) override;
    std::deque<QString> folderCaptions;

    // File choosers likewise: each call takes the next answer of the shared
    // file queue (empty: cancelled) and remembers what it was shown.
    struct FileAsked {
        QString caption;
        QString start; // the folder or suggested path it was opened at
        QString filter;
    };
    void AnswerFile(const QString& path) { FFiles.push_back(QStringList{path}); }
    void AnswerFiles(const QStringList& paths) { FFiles.push_back(paths); }
    QString ChooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    QStringList ChooseOpenFiles(const QString& caption, const QString& folder, const QString& filter) override;
    QString ChooseSaveFile(const QString& caption, const QString& suggested, const QString& filter) override;
    std::deque<FileAsked> fileAsked;

    std::deque<Asked> asked;
    int defaultAnswer = ModalResult::mrOk;

private:
    std::deque<int> FAnswers;
    std::deque<QString> FFolders;
    std::deque<QStringList> FFiles;
    QStringList NextFiles(const QString& caption, const QString& start, const QString& filter);
};

// Answers the program's modal windows for the lifetime of the object. Each
// form shown is handed to the next answer of the queue, which may look at it,
// fill it in and press its buttons, and returns the modal result the form
// closes with; with the queue empty the form closes with defaultResult.
class ScriptedModals final : public IModalHook {
public:
    using Answer = std::function<int(QDialog& form)>;

    ScriptedModals();
    ~ScriptedModals() override;

    void Add(Answer answer) { FAnswers.push_back(std::move(answer)); }
    int ShowModal(QDialog& form) override;

    // The object name of every form shown, in order.
    QStringList shown;
    int defaultResult = ModalResult::mrCancel;

private:
    std::deque<Answer> FAnswers;
};

// Stands in for the desktop for the lifetime of the object: remembers what it
// was asked to do and answers as told.
class RecordingLauncher final : public DesktopShell::ILauncher {
public:
    RecordingLauncher();
    ~RecordingLauncher() override;

    bool OpenUrl(const QUrl& url) override;
    // Answers fileManagerAnswers: false when no file manager is there to answer.
    bool ShowItems(const QList<QUrl>& items) override;
    bool StartDetached(const QString& program, const QStringList& args, const QString& folder) override;

    QList<QUrl> opened;
    QList<QUrl> shown;
    bool fileManagerAnswers = true;
    struct {
        QString program;
        QStringList args;
        QString folder;
    } started;
};

// Puts the program's clock in manual mode for the lifetime of the object:
// program time moves only by Advance and by the waits the program makes,
// never by itself (see platform/Clock.h).
class ManualClock {
public:
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void Advance(qint64 Ms);

private:
    bool FPrevious;
};

// Waits for something another thread does (a run that ends, a message it
// posts), serving the main thread's events meanwhile. Real time, and the
// program's clock does not move: a poll count a worker thread makes in manual
// mode stays its own. Gives up only after minutes, so that a run that hangs
// fails its test instead of stopping the suite.
[[nodiscard]] bool WaitFor(const std::function<bool()>& Done);

// A private temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder();
    QString Path() const { return FDir.path(); }
    // Path of name inside the folder.
    QString File(const QString& name) const { return FDir.filePath(name); }
    // Writes bytes to name inside the folder (making sub-folders) and returns its path.
    QString Write(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir FDir;
};

QByteArray ReadAll(const QString& path);

// A folder of test media that costs seconds to make (a DVD authored from
// clips), made once and then shared by every test process of the build: each
// test runs in a process of its own, and would otherwise make it again. The
// folder belongs to this build of this test program (a rebuilt program, whose
// maker may have changed, makes it anew and drops the old one). make fills the
// folder it is given and returns false when it could not; a folder is only
// ever published whole. Tests read a shared fixture and never change it: a
// test that needs to damage one copies it first. Returns the folder, empty
// when make failed.
QString SharedFixture(const QString& name, const std::function<bool(const QString&)>& make);

// A valid PNG header that claims a picture of width x height (by default far
// beyond any allocation limit), with no real pixels behind it.
QByteArray HugePng(quint32 width = 100000, quint32 height = 100000);

// Deterministic pseudo-random bytes for large fixtures that are not committed.
QByteArray PatternBytes(qint64 size, quint32 seed = 1);

} // namespace testing_support
