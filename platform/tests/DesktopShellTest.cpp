/*
 * Runs the desktop shell calls against a RecordingLauncher and compares what was handed to it with
 * what was asked for. The recorder is not passed to the calls, so it has to be alive before each
 * one runs, and its lists are read afterwards. The files the calls are given mostly lie in a
 * temporary folder, and the return code and the recorded list are checked side by side.
 */
#include "platform/DesktopShell.h"
#include "platform/testing/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using testing_support::RecordingLauncher;

namespace {

// Sets the whole mode, not just one bit: the owner may read, write and run the file, group and
// others get nothing.
QString MakeExecutable(const testing_support::TempFolder& temp, const QString& name, const QByteArray& body)
{
    const QString path = temp.Write(name, body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(DesktopShell, OpensOnlyWebAddressesFoldersAndDocuments)
{
    testing_support::TempFolder temp;
    // The spaces and Cyrillic letters have to survive the way from path to file address.
    const QString document = temp.Write(QStringLiteral("Отчёт о записи.txt"), "plain text\n");
    const QString picture = temp.Write(QStringLiteral("cover.png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    const QString script = MakeExecutable(temp, QStringLiteral("run-me"), "#!/bin/sh\necho hi\n");
    // It has neither an execute bit nor a #! line, so a check of the file mode alone would let it
    // through.
    const QString shScript = temp.Write(QStringLiteral("setup.sh"), "echo hi\n");
    const QString launcher =
        temp.Write(QStringLiteral("evil.desktop"), "[Desktop Entry]\nType=Application\nName=x\nExec=sh -c 'echo hi'\n");
    // A program without an extension: only its contents and its execute bit tell what it is.
    const QString elf =
        MakeExecutable(temp, QStringLiteral("tool"), testing_support::ReadAll(QStringLiteral("/bin/true")));

    // ShellAccessDenied is for a file that exists but could run something; ShellFileNotFound is
    // for a missing file, an empty target, an address without a host and schemes other than http
    // and https. A file: address is turned down even when the path behind it exists.
    struct Case {
        QString target;
        int result;
        QUrl opened; // empty: nothing opened
    } cases[] = {
        {QStringLiteral("https://velmora.example/support.html"), DesktopShell::ShellDone,
         QUrl(QStringLiteral("https://velmora.example/support.html"))},
        {QStringLiteral("HTTP://velmora.example/?a=1&b=2"), DesktopShell::ShellDone,
         QUrl(QStringLiteral("HTTP://velmora.example/?a=1&b=2"))},
        {temp.Path(), DesktopShell::ShellDone, QUrl::fromLocalFile(temp.Path())},
        {document, DesktopShell::ShellDone, QUrl::fromLocalFile(document)},
        {picture, DesktopShell::ShellDone, QUrl::fromLocalFile(picture)},
        {script, DesktopShell::ShellAccessDenied, {}},
        {shScript, DesktopShell::ShellAccessDenied, {}},
        {launcher, DesktopShell::ShellAccessDenied, {}},
        {elf, DesktopShell::ShellAccessDenied, {}},
        {QStringLiteral("file:///etc/passwd"), DesktopShell::ShellFileNotFound, {}},
        {QStringLiteral("javascript:alert(1)"), DesktopShell::ShellFileNotFound, {}},
        {QStringLiteral("ftp://velmora.example/x"), DesktopShell::ShellFileNotFound, {}},
        {QStringLiteral("https://"), DesktopShell::ShellFileNotFound, {}},
        {temp.File(QStringLiteral("missing.txt")), DesktopShell::ShellFileNotFound, {}},
        {QString(), DesktopShell::ShellFileNotFound, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        // A new recorder for each case, so that an address opened by an earlier row cannot satisfy
        // a later one.
        RecordingLauncher rec;
        EXPECT_EQ(DesktopShell::OpenWithDefault(c.target), c.result);
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(rec.opened.isEmpty());
        } else {
            // Comparing the whole list also catches a target that is opened twice.
            EXPECT_EQ(rec.opened, QList<QUrl>{c.opened});
        }
    }
}

TEST(DesktopShell, ShowsTheFileSelectedOrOpensItsFolder)
{
    testing_support::TempFolder temp;
    const QString iso = temp.Write(QStringLiteral("disc image.iso"), "iso");
    {
        RecordingLauncher rec;
        EXPECT_EQ(DesktopShell::ShowInFileManager(iso), DesktopShell::ShellDone);
        EXPECT_EQ(rec.shown, QList<QUrl>{QUrl::fromLocalFile(iso)});
        EXPECT_TRUE(rec.opened.isEmpty());
    }
    {
        RecordingLauncher rec;
        // Plays a file manager that does not take the request: the call then opens the folder that
        // holds the file and still reports success.
        rec.fileManagerAnswers = false;
        EXPECT_EQ(DesktopShell::ShowInFileManager(iso), DesktopShell::ShellDone);
        EXPECT_EQ(rec.opened, QList<QUrl>{QUrl::fromLocalFile(temp.Path())});
    }
    RecordingLauncher rec;
    // Here the folder is missing as well, so there is nothing to fall back to.
    EXPECT_EQ(DesktopShell::ShowInFileManager(QStringLiteral("/no/such/folder/x.iso")),
              DesktopShell::ShellFileNotFound);
    EXPECT_TRUE(rec.opened.isEmpty());
}

TEST(DesktopShell, StartsProgramsWithAnArgumentListOnly)
{
    testing_support::TempFolder temp;
    const QString agent = MakeExecutable(temp, QStringLiteral("Data/HLV"), "#!/bin/sh\n");
    RecordingLauncher rec;
    // A command line put together for a shell would be split or run at these quotes, semicolons
    // and $(id); as a list item the text arrives in one piece.
    const QString argument = QStringLiteral("\"; rm -rf ~; echo \"$(id)");
    EXPECT_EQ(DesktopShell::StartProgram(agent, {argument}, temp.File(QStringLiteral("Data"))),
              DesktopShell::ShellDone);
    EXPECT_EQ(rec.started.program, agent);
    EXPECT_EQ(rec.started.args, QStringList{argument});
    EXPECT_EQ(rec.started.folder, temp.File(QStringLiteral("Data")));

    // The file exists but lacks the execute bit, and gets the same answer as a missing program.
    const QString notExecutable = temp.Write(QStringLiteral("Data/readme.txt"), "x");
    EXPECT_EQ(DesktopShell::StartProgram(notExecutable, {}, temp.Path()), DesktopShell::ShellFileNotFound);
    EXPECT_EQ(DesktopShell::StartProgram(temp.File(QStringLiteral("none")), {}, temp.Path()),
              DesktopShell::ShellFileNotFound);
}
