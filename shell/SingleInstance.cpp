/*
 * Keeps a single running instance per folder by means of a lock file, and passes text from a later
 * start to it over a local socket. A start calls TryLock first, then Listen if it got the lock or
 * HandOver if another instance holds it. On the listening side Accept drops connections of other
 * users and gives the rest to Serve, which collects one frame, runs OnCopyData and writes the byte
 * that SendOn waits for. Frame and Serve share the layout, so they must change together.
 */
#include "shell/SingleInstance.h"

#include "platform/Clock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kHeaderBytes = 8;
// A connection that has not delivered its message by then is dropped, so a
// stuck or idle client holds nothing open.
constexpr int kConnectionLimitMs = 10000;

QByteArray Frame(quint32 tag, const QByteArray& data)
{
    // Tag 6 with the text "A" gives 06 00 00 00, 04 00 00 00, 41 00 00 00: 12 bytes.
    QByteArray frame(kHeaderBytes, '\0');
    qToLittleEndian<quint32>(tag, frame.data());
    qToLittleEndian<quint32>(quint32(data.size()), frame.data() + 4);
    return frame + data;
}

bool SendOn(QLocalSocket& socket, quint32 tag, const QByteArray& data, int timeoutMs)
{
    // One deadline covers both the write and the wait for the answer, so the two loops together
    // share timeoutMs.
    QDeadlineTimer deadline(timeoutMs);
    socket.write(Frame(tag, data));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    // The answer comes once the receiver has handled the message.
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    return true;
}

} // namespace

QString SingleInstanceFolder()
{
    // Qt makes the folder private to the user when it has to make it, and
    // warns when an existing one is not.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QByteArray CopyDataBytes(const QString& text)
{
    // The zero fill supplies the terminating NUL, since the loop leaves the last two bytes
    // untouched.
    QByteArray bytes(qsizetype(text.size() + 1) * 2, '\0');
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text.at(i).unicode(), bytes.data() + 2 * i);
    return bytes;
}

QString CopyDataText(const QByteArray& bytes)
{
    if (bytes.size() % 2 != 0)
        return {};
    QString text;
    text.reserve(bytes.size() / 2);
    // The bytes 41 00 00 00 42 00 give "A"; without a NUL the whole buffer is taken.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = qFromLittleEndian<quint16>(bytes.constData() + i);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

bool SendCopyDataString(const QString& serverPath, const QString& text, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    return SendOn(socket, kCopyDataStartProject, CopyDataBytes(text), timeoutMs);
}

bool PeerIsSameUser(const QLocalSocket& socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    const auto fd = int(socket.socketDescriptor());
    // A failed query counts as a different user, so Accept drops the connection.
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == geteuid();
}

TSingleInstance::TSingleInstance(const QString& folder, QObject* parent) : QObject(parent), FFolder(folder) {}

TSingleInstance::~TSingleInstance()
{
    // Runs while FLock is still held, so listening ends before another start can take the lock.
    if (FServer)
        FServer->close();
}

QString TSingleInstance::LockPath() const
{
    return QDir(FFolder).filePath(kSingleInstanceName + QStringLiteral(".lock"));
}

QString TSingleInstance::ServerPath() const
{
    return QDir(FFolder).filePath(kSingleInstanceName);
}

bool TSingleInstance::TryLock()
{
    // A second QLockFile on the same path would be refused by this instance's own lock.
    if (FLock)
        return true;
    QDir().mkpath(FFolder);
    auto lock = std::make_unique<QLockFile>(LockPath());
    // A lock is stale only when its process is gone, never by its age: the
    // first instance may run for weeks.
    lock->setStaleLockTime(0);
    // Tries once without waiting. Only LockFailedError means another holder; a permission error
    // leaves HeldByAnother false.
    if (!lock->tryLock(0)) {
        FHeldByAnother = lock->error() == QLockFile::LockFailedError;
        return false;
    }
    FLock = std::move(lock);
    return true;
}

bool TSingleInstance::Listen()
{
    // Holding the lock, a socket file left behind can only be a dead instance's.
    QLocalServer::removeServer(ServerPath());
    FServer = std::make_unique<QLocalServer>();
    // Must precede listen, which applies the option when it creates the socket.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer.get(), &QLocalServer::newConnection, this, &TSingleInstance::Accept);
    return FServer->listen(ServerPath());
}

bool TSingleInstance::HandOver(const QString& text, int retryMs)
{
    const QDeadlineTimer deadline(retryMs);
    QLocalSocket socket;
    // The deadline is checked only after a failed attempt, so even retryMs 0 tries once.
    for (;;) {
        ++FConnectAttempts;
        socket.connectToServer(ServerPath());
        if (socket.waitForConnected(1000))
            break;
        socket.abort();
        // The first instance holds the lock but may not listen yet.
        if (deadline.hasExpired())
            return false;
        Clock::Sleep(100);
    }
    // The bare connection is enough, because Accept calls OnActivate without waiting for a
    // message.
    if (text.isEmpty()) {
        socket.disconnectFromServer();
        return true;
    }
    // With 200 ms left of the retry time, sending still gets 1000 ms.
    return SendOn(socket, kCopyDataStartProject, CopyDataBytes(text),
                  int(qMax<qint64>(1000, deadline.remainingTime())));
}

void TSingleInstance::Accept()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        socket->setParent(this);
        if (!PeerIsSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Serve(socket);
        if (OnActivate)
            OnActivate();
    }
}

void TSingleInstance::Serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // With the socket as context, the timer's call is dropped once the socket is deleted.
    QTimer::singleShot(qMax(1, int(kConnectionLimitMs * Clock::TimeScale())), socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // A frame may arrive in pieces. Peeking leaves the header in place, so the next readyRead
        // parses it again from the start; length 4 waits for 12 bytes.
        if (socket->bytesAvailable() < kHeaderBytes)
            return;
        QByteArray header = socket->peek(kHeaderBytes);
        const auto tag = qFromLittleEndian<quint32>(header.constData());
        const auto length = qFromLittleEndian<quint32>(header.constData() + 4);
        // Checked before waiting for the data, so an oversized frame is refused on its header
        // alone.
        if (length > kMaxCopyDataBytes) {
            socket->abort();
            return;
        }
        if (socket->bytesAvailable() < kHeaderBytes + qint64(length))
            return;
        socket->read(kHeaderBytes);
        const QByteArray data = socket->read(length);
        // One message per connection: the sender waits for this answer.
        QPointer<QLocalSocket> guard(socket);
        // A handler that runs an event loop can let the time limit or the client end the
        // connection and delete the socket, hence the guard.
        if (OnCopyData)
            OnCopyData(tag, data);
        if (!guard)
            return;
        socket->write("\1", 1);
        socket->flush();
        socket->disconnectFromServer();
    });
}
