// One instance per user, and the hand-over of a document from a second start.
#include "ShellTestSupport.h"

#include "platform/WorkerThread.h"
#include "platform/testing/TestSupport.h"
#include "shell/Main.h"
#include "shell/ProgramEntry.h"
#include "shell/SingleInstance.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace shell_testing;

namespace {

// A first instance in a private runtime folder, answering as the program does.
struct FirstInstance {
    testing_support::TempFolder runtime;
    testing_support::RecordingLauncher launcher;
    TSingleInstance instance{runtime.Path()};
    TMainForm form;
    int activations = 0;
    int projectOpenings = 0;

    FirstInstance()
    {
        form.TimerShowNews->stop();
        form.TimerCheckUpdates->stop();
        // The open timer is short: on a busy machine it may fire while the
        // test still waits for the second start to end, so a fired timer
        // counts as armed.
        QObject::connect(form.TimerOpenProject, &QTimer::timeout, [this] { ++projectOpenings; });
        EXPECT_TRUE(instance.TryLock());
        ConnectInstance(instance, form);
        const auto raise = instance.OnActivate;
        instance.OnActivate = [this, raise] {
            ++activations;
            raise();
        };
        EXPECT_TRUE(instance.Listen());
    }

    bool ProjectOpeningArmed() const { return form.TimerOpenProject->isActive() || projectOpenings > 0; }

    // Runs the real program as a second start from folder with args.
    int RunSecond(const QStringList& args, const QString& folder)
    {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.Path());
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(folder);
        second.start(QStringLiteral(VELMORA_EXECUTABLE), args);
        // The second start waits for this process to answer: serve events.
        EXPECT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }));
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    // Sends raw bytes as a client would and waits until the connection ends.
    void SendRaw(const QByteArray& bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(instance.ServerPath());
        ASSERT_TRUE(WaitFor([&] { return socket.state() == QLocalSocket::ConnectedState; }));
        socket.write(bytes);
        socket.flush();
        // The receiver answers a whole message once handled, and drops a
        // connection whose header announces more than it takes.
        EXPECT_TRUE(
            WaitFor([&] { return socket.bytesAvailable() > 0 || socket.state() != QLocalSocket::ConnectedState; }));
    }
};

QByteArray Frame(quint32 tag, const QByteArray& data, quint32 declared)
{
    QByteArray frame(8, '\0');
    qToLittleEndian<quint32>(tag, frame.data());
    qToLittleEndian<quint32>(declared, frame.data() + 4);
    return frame + data;
}

TEST(SingleInstance, HandOverBytesAreUtf16WithTheirNul)
{
    const QString text = QStringLiteral("STARTPROJ:::a/b.vlp");
    ASSERT_EQ(text.size(), 20 - 1);
    const QString twenty = text + QLatin1Char('x');
    EXPECT_EQ(CopyDataBytes(twenty).size(), 42);
    EXPECT_EQ(CopyDataText(CopyDataBytes(QStringLiteral("Проект 1.vlp"))), QStringLiteral("Проект 1.vlp"));
    EXPECT_EQ(CopyDataText(QByteArray("a\0b", 3)), QString()) << "an odd length is no text";
}

TEST(SingleInstance, ASecondStartMakesItsPathAbsolute)
{
    const struct {
        const char* argument;
        const char* folder;
        const char* text;
    } cases[] = {
        {"my project.vlp", "/home/u/Документы", "STARTPROJ:::/home/u/Документы/my project.vlp"},
        {"../b/x.Holvane", "/home/u/a", "STARTPROJ:::/home/u/b/x.Holvane"},
        {"/tmp/abs.vlp", "/home/u", "STARTPROJ:::/tmp/abs.vlp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HandOverText(QString::fromUtf8(c.argument), QString::fromUtf8(c.folder)), QString::fromUtf8(c.text));
}

TEST(SingleInstance, TheSecondStartHandsItsRelativePathOverAndEnds)
{
    FirstInstance first;
    testing_support::TempFolder documents;
    const QString project = documents.Write(QStringLiteral("Мой проект 1.vlp"), "x");

    EXPECT_EQ(first.RunSecond({QStringLiteral("Мой проект 1.vlp")}, documents.Path()), 0);
    EXPECT_EQ(first.form.PathLoad, project);
    EXPECT_TRUE(first.ProjectOpeningArmed());
    EXPECT_GE(first.activations, 1);

    // Without an argument the running window only comes to the front.
    first.form.TimerOpenProject->stop();
    first.projectOpenings = 0;
    first.form.PathLoad.clear();
    const int before = first.activations;
    EXPECT_EQ(first.RunSecond({}, documents.Path()), 0);
    EXPECT_TRUE(WaitFor([&] { return first.activations > before; }));
    EXPECT_TRUE(first.form.PathLoad.isEmpty());
}

TEST(SingleInstance, TheReceiverTakesOnlyWellFormedStartMessages)
{
    FirstInstance first;
    testing_support::TempFolder documents;
    const QString project = documents.Write(QStringLiteral("p.vlp"), "x");
    const QByteArray good = CopyDataBytes(QStringLiteral("STARTPROJ:::") + project);

    const struct {
        const char* what;
        QByteArray bytes;
    } refused[] = {
        {"another tag", Frame(5, good, good.size())},
        {"no prefix", Frame(6, CopyDataBytes(project), CopyDataBytes(project).size())},
        {"prefix inside", Frame(6, CopyDataBytes(QStringLiteral("x STARTPROJ:::") + project), good.size() + 4)},
        {"over the limit", Frame(6, good, kMaxCopyDataBytes + 1)},
        {"odd length", Frame(6, good.left(good.size() - 1), good.size() - 1)},
        {"garbage", QByteArray("GET / HTTP/1.1\r\n\r\n")},
    };
    for (const auto& c : refused) {
        first.SendRaw(c.bytes);
        EXPECT_TRUE(first.form.PathLoad.isEmpty()) << c.what;
        EXPECT_FALSE(first.ProjectOpeningArmed()) << c.what;
    }

    // A project that is not there, or of another kind, is kept but not opened.
    for (const QString& path : {documents.File(QStringLiteral("gone.vlp")), documents.Write("a.iso", "x")}) {
        const QByteArray bytes = CopyDataBytes(QStringLiteral("STARTPROJ:::") + path);
        first.SendRaw(Frame(6, bytes, bytes.size()));
        EXPECT_EQ(first.form.PathLoad, path);
        EXPECT_FALSE(first.ProjectOpeningArmed());
        EXPECT_FALSE(first.form.TimerOpenHolvane->isActive());
    }
}

TEST(SingleInstance, ASecondStartWaitsForAFirstInstanceThatIsStillStarting)
{
    testing_support::TempFolder runtime;
    testing_support::RecordingLauncher launcher;
    TSingleInstance first(runtime.Path());
    ASSERT_TRUE(first.TryLock());
    TMainForm form;
    form.TimerShowNews->stop();
    form.TimerCheckUpdates->stop();
    ConnectInstance(first, form);
    testing_support::TempFolder documents;
    const QString project = documents.Write(QStringLiteral("late.vlp"), "x");

    // The second start finds the lock taken and nobody listening yet.
    TSingleInstance second(runtime.Path());
    ASSERT_FALSE(second.TryLock());
    std::atomic<bool> delivered{false};
    TWorkerThread sender;
    sender.Start([&] { delivered = second.HandOver(QStringLiteral("STARTPROJ:::") + project, 60000); });
    ASSERT_TRUE(WaitFor([&] { return second.ConnectAttempts() >= 2; }));
    ASSERT_TRUE(first.Listen());
    EXPECT_TRUE(WaitFor([&] { return form.PathLoad == project; }));
    sender.Join();
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(form.TimerOpenProject->isActive());
}

TEST(SingleInstance, AFolderThatCannotHoldTheLockIsNoOtherInstance)
{
    testing_support::TempFolder temp;
    // The "folder" lies below a plain file: no lock file can be made there.
    TSingleInstance instance(temp.Write(QStringLiteral("file"), "x") + QStringLiteral("/run"));
    EXPECT_FALSE(instance.TryLock());
    EXPECT_FALSE(instance.HeldByAnother());
}

TEST(SingleInstance, AKilledFirstInstanceDoesNotBlockTheNextStart)
{
    testing_support::TempFolder runtime;
    testing_support::TempFolder home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.Path());
    env.insert(QStringLiteral("HOME"), home.Path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.File(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.File(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Start-up downloads go nowhere.
    env.insert(QStringLiteral("VELMORA_DOWNLOAD_SITE"), QStringLiteral("http://127.0.0.1:9"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VELMORA_EXECUTABLE), {});

    TSingleInstance next(runtime.Path());
    ASSERT_TRUE(WaitFor([&] {
        QLocalSocket probe;
        probe.connectToServer(next.ServerPath());
        return probe.waitForConnected(100) || program.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    EXPECT_FALSE(next.TryLock()) << "the running program holds the lock";

    EXPECT_TRUE(next.HeldByAnother());
    program.kill();
    program.waitForFinished();
    EXPECT_TRUE(next.TryLock());
    EXPECT_TRUE(next.Listen()) << "the dead program's socket is replaced";
}

} // namespace
