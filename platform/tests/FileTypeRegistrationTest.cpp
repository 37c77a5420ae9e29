/*
 * Checks desktop entries from two sides: the quoting of a single Exec argument against a table,
 * and a whole registered entry by handing it to the desktop's own validator and launcher. The
 * launched program is a small script that writes its first argument to a file, which the test then
 * compares with the path it passed.
 */
#include "platform/FileTypeRegistration.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// There is no fallback to the user's own data folder: XDG_DATA_HOME has to be set before the tests
// run.
QString DataHome()
{
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
}

struct ToolRun {
    // Stays -1 when the tool did not start, crashed or ran out of time, so it cannot be mistaken
    // for a real exit code of 0.
    int exitCode = -1;
    QString output;
};

ToolRun RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    // Error messages land in the output as well, where a failed check can print them.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ToolRun run;
    // Waits up to 60 seconds; a tool that cannot be started also ends up here as false.
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
        run.exitCode = p.exitCode();
    run.output = QString::fromUtf8(p.readAll()).trimmed();
    return run;
}

} // namespace

// Two layers of escaping add up. A quote in the argument first becomes \" and then, as the entry
// format escapes backslashes again, \\" in the file; one backslash becomes two and then four. A
// percent sign is doubled because a single one starts a field code, and a line break is written as
// \n.
TEST(FileTypeRegistration, ExecArgumentsAreQuotedByTheDesktopEntryRules)
{
    struct Case {
        const char* argument;
        const char* inFile;
    } cases[] = {
        {"/usr/bin/velmora", R"("/usr/bin/velmora")"},
        {"/opt/My Apps/velmora", R"("/opt/My Apps/velmora")"},
        {R"(/opt/a"b/v)", R"("/opt/a\\"b/v")"},
        {"/opt/$HOME/`id`/v", R"("/opt/\\$HOME/\\`id\\`/v")"},
        {R"(/opt/back\slash/v)", R"("/opt/back\\\\slash/v")"},
        {"/opt/100%/v", R"("/opt/100%%/v")"},
        {"/opt/new\nline/v", R"("/opt/new\nline/v")"},
        {"/opt/Велмора/v", R"("/opt/Велмора/v")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopExecArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.inFile)) << c.argument;
}

// The desktop's own launcher reads our entry back: a program at a path full of
// characters that a shell or the entry format would take apart gets the file.
TEST(FileTypeRegistration, DesktopLauncherStartsTheProgramAtAnAwkwardPath)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(gio.isEmpty()) << "scripts/deps installs libglib2.0-bin";
    ASSERT_FALSE(validate.isEmpty()) << "scripts/deps installs desktop-file-utils";

    testing_support::TempFolder temp;
    // No "%" here: GLib looks the program up before it turns "%%" back into "%".
    const QString answer = temp.File(QStringLiteral("answer.txt"));
    // The awkward characters are in the folder's name; the program itself is called velmora. It
    // writes to a .tmp file and renames it, so the answer appears only when complete, and printf
    // '%s' adds no line break that would spoil the comparison.
    const QString program = temp.Write(
        QStringLiteral("my \"apps\" $HOME `id` back\\slash; rm/velmora"),
        "#!/bin/sh\nprintf '%s' \"$1\" > \"$VELMORA_ANSWER.tmp\" && mv \"$VELMORA_ANSWER.tmp\" \"$VELMORA_ANSWER\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString project = temp.Write(QStringLiteral("Мой проект; 'x'.vlp"), "project");

    TDesktopApplication app;
    app.DesktopId = QStringLiteral("velmora-awkward.desktop");
    app.Name = QStringLiteral("Велмора (проверка)");
    app.Executable = program;
    app.Types = {{QStringLiteral("application/x-velmora-awkward"), QStringLiteral("*.vlpx"), QStringLiteral("t"), {}}};
    ASSERT_TRUE(RegisterDesktopApplication(app));
    const QString entry = DataHome() + QStringLiteral("/applications/velmora-awkward.desktop");

    // Validated before the launch, so that a malformed entry can be told from a launcher that
    // fails.
    const ToolRun validation = RunTool(validate, {entry});
    EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();

    // Has to be set before gio starts, since the script inherits it through gio; it is removed
    // afterwards so that later tests do not see it.
    qputenv("VELMORA_ANSWER", QFile::encodeName(answer));
    const ToolRun launch = RunTool(gio, {QStringLiteral("launch"), entry, project});
    qunsetenv("VELMORA_ANSWER");
    ASSERT_EQ(launch.exitCode, 0) << launch.output.toStdString();
    // gio may return before the script has run, so its exit code alone does not mean that the
    // answer is there.
    ASSERT_TRUE(testing_support::WaitFor([&] { return QFileInfo::exists(answer); }));
    EXPECT_EQ(QString::fromUtf8(testing_support::ReadAll(answer)), project);
}
