/*
 * Checks the settings key, the debug log and the file-type registration through the real files
 * they leave behind. The tests write below XDG_DATA_HOME and XDG_CONFIG_HOME and delete files
 * there, so the environment must name folders that may be overwritten. DebugLogEnabled and
 * ProgramPath are program-wide, so a test that switches one puts it back before a fatal assertion
 * can leave the test.
 */
#include "foundation/AppRegistry.h"
#include "foundation/AnsiCodePage.h"
#include "foundation/ProgramFolder.h"
#include "platform/Exceptions.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

TEST(AppRegistry, OpensTheSharedSettingsKey)
{
    EXPECT_FALSE(OpenAppRegistryKey(nullptr));
    {
        // The inner scope destroys the first registry object before the second one reads, so the
        // value has to come from the store and not from the object that wrote it.
        TRegistry reg;
        ASSERT_TRUE(OpenAppRegistryKey(&reg));
        EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software/Zel Software/Velmora"));
        reg.WriteInteger(QStringLiteral("FirstRun"), 1);
    }
    TRegistry reg;
    // The path is spelled out instead of calling OpenAppRegistryKey again, so a change of the key
    // fails here.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software/Zel Software/Velmora"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("FirstRun")), 1);
}

TEST(AppRegistry, FormatLogDateHasNoLeadingZeros)
{
    // Days and months below 10 take one digit, while the zero of a real 10 has to stay, as in
    // "1.10.2001".
    struct Case {
        QDate date;
        const char* text;
    } cases[] = {
        {QDate(2015, 3, 5), "5.3.2015"},
        {QDate(2024, 12, 31), "31.12.2024"},
        {QDate(2001, 10, 1), "1.10.2001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLogDate(c.date), QString::fromLatin1(c.text));
}

TEST(AppRegistry, DebugLogWritesOnlyWhenSwitchedOn)
{
    const QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    const QString folder = data + QStringLiteral("/Zel Software/Velmora/");
    // Clears what earlier tests logged; the checks below need the folder to be absent first and to
    // hold exactly one log later.
    QDir(data + QStringLiteral("/Zel Software")).removeRecursively();

    ASSERT_FALSE(DebugLogEnabled);
    WriteDebugLog(QStringLiteral("RunBurner - Start"));
    // Not even the folder may appear while the log is off.
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/Zel Software")));

    DebugLogEnabled = true;
    WriteDebugLog(QStringLiteral("PrepareFiles Start"));
    WriteDebugLog(QStringLiteral("EXCEPT TF LoadProj Ошибка"));
    // Switched off before the assertions, since a failing ASSERT returns at once and would leave
    // the log on for later tests.
    DebugLogEnabled = false;
    EXPECT_EQ(GetLogFolder(), folder);
    const QStringList logs = QDir(folder).entryList({QStringLiteral("_log_*.txt")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(QDir::match(QStringLiteral("_log_*.*.*.txt"), logs[0]));
    // The log is stored in the ANSI code page, so the Cyrillic line is readable only after
    // AnsiToUnicode. SkipEmptyParts drops the empty piece behind the final line break.
    const QStringList lines =
        AnsiToUnicode(testing_support::ReadAll(folder + logs[0])).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // Only the ending is compared, as the part before "_:" is not fixed. A carriage return left by
    // the split would make this fail.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("_:PrepareFiles Start"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("_:EXCEPT TF LoadProj Ошибка")));
}

TEST(AppRegistry, SwallowedErrorsAreLoggedWithTheirClassAndMessage)
{
    const QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    const QString folder = data + QStringLiteral("/Zel Software/Velmora/");
    QDir(data + QStringLiteral("/Zel Software")).removeRecursively();

    // One case for each way an error can be described: a class of the program with a Cyrillic
    // message, a standard exception, and a thrown int that has neither class nor message.
    const struct {
        std::function<void()> raise;
        QString line;
    } cases[] = {
        {[] { throw EReadError(QStringLiteral("Ошибка чтения потока")); },
         QStringLiteral("Swallowed in PlxPage.Draw: EReadError: Ошибка чтения потока")},
        {[] { throw std::runtime_error("bad frame"); },
         QStringLiteral("Swallowed in PlxPage.Draw: std::runtime_error: bad frame")},
        {[] { throw 42; }, QStringLiteral("Swallowed in PlxPage.Draw: unknown exception")},
    };
    // LogSwallowed receives only the place, not the error, so it has to be called inside the catch
    // block, where the exception is still the current one.
    auto swallow = [](const std::function<void()>& raise) {
        try {
            raise();
        } catch (...) {
            LogSwallowed("PlxPage.Draw");
        }
    };
    // With the log off nothing is written, as for every other log line.
    swallow(cases[0].raise);
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/Zel Software")));

    DebugLogEnabled = true;
    for (const auto& c : cases)
        swallow(c.raise);
    DebugLogEnabled = false;
    const QStringList logs = QDir(folder).entryList({QStringLiteral("_log_*.txt")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QStringList lines =
        AnsiToUnicode(testing_support::ReadAll(folder + logs[0])).split(u'\n', Qt::SkipEmptyParts);
    // One line for each case: the earlier call with the log off must have left none behind.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(lines[int(i)].endsWith(QStringLiteral("_:") + cases[i].line)) << lines[int(i)].toStdString();
}

namespace {

// The -1 stays when the tool cannot be started, runs past the time limit or crashes, which keeps
// those apart from a real exit code of 0 or more.
struct ToolRun {
    int exitCode = -1;
    QString output;
};

// xdg-mime as a desktop without its own tools runs it (the freedesktop files only).
ToolRun XdgMime(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
    env.remove(QStringLiteral("DE"));
    env.remove(QStringLiteral("KDE_FULL_SESSION"));
    env.remove(QStringLiteral("GNOME_DESKTOP_SESSION_ID"));
    env.remove(QStringLiteral("DESKTOP_SESSION"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdg-mime"), args);
    ToolRun run;
    // waitForFinished also returns false when the program never started; the output is then empty
    // and the caller's comparison fails.
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
        run.exitCode = p.exitCode();
    run.output = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return run;
}

QString ConfigHome()
{
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
}

QString DataHome()
{
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
}

} // namespace

TEST(FileTypes, RegisteredTypesAreKnownToTheDesktop)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        << "scripts/deps installs xdg-utils";
    ASSERT_TRUE(RegisterFileTypes());

    testing_support::TempFolder temp;
    // The names cover Cyrillic letters, a space and both cases of each extension, as users may
    // have any of them on disc.
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {
        {"Мой проект.vlp", kProjectMimeType},
        {"OLD.VLP", kProjectMimeType},
        {"BackUp 2024.Holvane", kBackupMimeType},
        {"backup.holvane", kBackupMimeType},
    };
    for (const auto& c : cases) {
        // The length is given because the literal begins with a null byte and would otherwise make
        // an empty array. The content names no format, so the type has to come from the extension.
        const QString file = temp.Write(QString::fromUtf8(c.name), QByteArray("\0\1\2\3", 4));
        const ToolRun run = XdgMime({QStringLiteral("query"), QStringLiteral("filetype"), file});
        EXPECT_EQ(run.output, QString::fromLatin1(c.type)) << c.name;
    }
    for (const char* type : {kProjectMimeType, kBackupMimeType}) {
        const ToolRun run = XdgMime({QStringLiteral("query"), QStringLiteral("default"), QString::fromLatin1(type)});
        EXPECT_EQ(run.output, QStringLiteral("velmora.desktop")) << type;
    }

    // The entry starts this very executable with the file.
    const QString entry =
        QString::fromUtf8(testing_support::ReadAll(DataHome() + QStringLiteral("/applications/velmora.desktop")));
    // The quotes keep a program path with spaces in one piece, and %f stands for the single file
    // being opened.
    EXPECT_TRUE(
        entry.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() + QStringLiteral("\" %f\n")))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("Name=Велмора\n")));
}

TEST(FileTypes, EveryStartLeavesTheFilesAsOneStartDoesAndKeepsTheUsersChoice)
{
    const QString mimeapps = ConfigHome() + QStringLiteral("/mimeapps.list");
    QDir().mkpath(ConfigHome());
    // QFile does not make missing folders, so both have to exist before the files below are
    // opened.
    QDir().mkpath(DataHome() + QStringLiteral("/applications"));
    {
        // Another program that handles the backup type, so that the user's choice below names an
        // entry that exists.
        QFile other(DataHome() + QStringLiteral("/applications/archiver.desktop"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("[Desktop Entry]\nType=Application\nName=Archiver\nExec=true %f\n"
                    "MimeType=application/x-velmora-holvane;\n");
    }
    // The user has chosen a program for backups but none for projects. The comment, the other
    // section and the unrelated type are there to show that they are left as they are.
    const QByteArray users = "# kept as it is\n[Added Associations]\ntext/plain=editor.desktop;\n\n"
                             "[Default Applications]\napplication/x-velmora-holvane=archiver.desktop\n"
                             "text/html=browser.desktop\n";
    {
        QFile list(mimeapps);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        list.write(users);
    }
    ASSERT_TRUE(RegisterFileTypes());
    const QByteArray once = testing_support::ReadAll(mimeapps);
    // A single line is added, the project type at the end of the defaults; the backup type stays
    // with the archiver.
    EXPECT_EQ(once, QByteArray("# kept as it is\n[Added Associations]\ntext/plain=editor.desktop;\n\n"
                               "[Default Applications]\napplication/x-velmora-holvane=archiver.desktop\n"
                               "text/html=browser.desktop\napplication/x-velmora-project=velmora.desktop\n"));
    const QString package = DataHome() + QStringLiteral("/mime/packages/velmora.xml");
    const QString entry = DataHome() + QStringLiteral("/applications/velmora.desktop");
    const QByteArray packageOnce = testing_support::ReadAll(package);
    const QByteArray entryOnce = testing_support::ReadAll(entry);

    // A second start must find its own entries and add nothing, or the files would grow with every
    // start.
    ASSERT_TRUE(RegisterFileTypes());
    EXPECT_EQ(testing_support::ReadAll(mimeapps), once);
    EXPECT_EQ(testing_support::ReadAll(package), packageOnce);
    EXPECT_EQ(testing_support::ReadAll(entry), entryOnce);

    // Asks the desktop as well, since the right text in the file matters only if it is read that
    // way.
    const ToolRun run =
        XdgMime({QStringLiteral("query"), QStringLiteral("default"), QString::fromLatin1(kBackupMimeType)});
    EXPECT_EQ(run.output, QStringLiteral("archiver.desktop"));
    // Left in place, the archiver choice would break a later run of
    // RegisteredTypesAreKnownToTheDesktop, which expects velmora.desktop for both types.
    QFile::remove(mimeapps);
}

TEST(FileTypes, TypeIconsComeFromTheProgramsDataFolder)
{
    testing_support::TempFolder program;
    // The source is 32 pixels wide and the installed icon 48, so it has to be scaled. One solid
    // colour keeps the centre pixel predictable whatever the scaling method.
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(qRgba(200, 10, 10, 255));
    QDir().mkpath(program.File(QStringLiteral("Data")));
    ASSERT_TRUE(icon.save(program.File(QStringLiteral("Data/Binary data.ico")), "ICO"));
    const QString old = ProgramPath;
    ProgramPath = program.Path() + u'/';
    // The result is kept and ProgramPath restored before the ASSERT, which could otherwise leave
    // the test with the path still moved.
    const bool registered = RegisterFileTypes();
    ProgramPath = old;
    ASSERT_TRUE(registered);

    const QString icons = DataHome() + QStringLiteral("/icons/hicolor/48x48/mimetypes/");
    const QImage installed(icons + QStringLiteral("application-x-velmora-project.png"));
    ASSERT_FALSE(installed.isNull());
    EXPECT_EQ(installed.size(), QSize(48, 48));
    EXPECT_EQ(qRed(installed.pixel(24, 24)), 200);
    // No picture shipped for backups: no icon file, and no failure.
    EXPECT_FALSE(QFileInfo::exists(icons + QStringLiteral("application-x-velmora-holvane.png")));
    const QString package =
        QString::fromUtf8(testing_support::ReadAll(DataHome() + QStringLiteral("/mime/packages/velmora.xml")));
    // The package must name the icon as well; a picture in the icon folder alone is not tied to
    // the type.
    EXPECT_TRUE(package.contains(QStringLiteral("<icon name=\"application-x-velmora-project\"/>")))
        << package.toStdString();
}
