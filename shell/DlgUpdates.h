#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QWidget;
class TRegistry;
class TWebGet;

// The update check: the product's site names its newest version in a small
// text file; when that is newer than this program, a dialog shows what it
// brings and leads to the download page. Nothing downloaded is run or kept.

// The text of updates.txt: UTF-16LE after a byte-order mark that is skipped
// unread; an odd last byte is dropped.
QString DecodeUpdatesText(const QByteArray& Body);

// Compares two versions written as dot-separated numbers ("2.10" is newer than
// "2.9"; "2" equals "2.0"): below 0, 0 or above 0 as a is older, the same or
// newer than b. False in ok when either is no such version.
int CompareVersions(const QString& a, const QString& b, bool* ok = nullptr);

// Whether the lines of updates.txt name a newer version than current: at
// least three lines, and a first line that is a newer version.
bool UpdateAvailable(const QStringList& Lines, const QString& Current);

// Whether the automatic check is due at Now: never checked, or five days or more
// since the last successful check.
bool UpdateCheckDue(TRegistry& Registry, const QDateTime& Now);

// One download of updates.txt, answered on the main thread.
class THttpThread {
public:
    THttpThread();
    ~THttpThread();

    // Starts the download; OnResult comes once, later, unless Abort came first.
    void Start();
    void Abort();

    QString Text; // the decoded file
    QString Err;  // why the download failed
    std::function<void()> OnResult;

private:
    std::unique_ptr<TWebGet> Client;
};

class TFormUpdate : public QDialog {
    Q_OBJECT
public:
    // What the form shows: the running check, its failure, "latest" or an update.
    enum class TView { Checking, Failed, Latest, Update };

    explicit TFormUpdate(QWidget* Owner);
    ~TFormUpdate() override;

    // The first call starts the check (the first showing calls it too).
    void FormActivate();
    void ButtonCancelClick();
    void ButtonCloseClick();
    void ButtonMiddleClick();
    // Shows the check's answer (main thread).
    void ShowResult();

    TView View() const { return FView; }
    // A form made by the automatic check: shown only when an update is found.
    bool Automatic = false;

    QWidget* PanelCheck;
    QLabel* ImageWeb;
    QLabel* LabelCheck;
    QPushButton* ButtonCancel;

    QWidget* PanelClient;
    QLabel* ImageBanner;
    QLabel* LabelTitle;
    QLabel* LabelVersion;
    QLabel* LabelText;
    std::array<QLabel*, 5> Labels; // Label1 .. Label5
    QPushButton* ButtonClose;
    QPushButton* ButtonMiddle;

    std::unique_ptr<THttpThread> UpdateThread;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowCheckPanel(const QString& text);
    bool FirstActive = true;
    bool FCancelled = false;
    TView FView = TView::Checking;
};

// The automatic check of the start-up: when it is due, a hidden update form
// owned by Owner starts the check and shows itself only when an update is
// found, then goes. The form, or null when the check is not due.
TFormUpdate* StartUpdateCheck(QWidget* Owner, const QDateTime& Now = QDateTime::currentDateTime());
