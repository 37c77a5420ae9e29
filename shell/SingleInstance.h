#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QLocalSocket;
class QLockFile;

// One running program per user, and the hand-over of a document from a second
// start to the first.
//
// The first instance holds a lock file and listens on a local socket, both
// named after the program's fixed instance name, in the user's private runtime
// folder. A second start finds the lock taken, connects and sends its message;
// the first answers once it has handled it.
//
// A message is a tag and bytes, framed as u32 tag, u32 length (little-endian)
// and the bytes; the receiver answers one byte when done.

// The fixed name the running program is found by.
inline const QString kSingleInstanceName = QStringLiteral("W43u4rt5874rw43rg45yu3098ur3AaWAED");

// The one tag the main window takes: a document to open.
constexpr quint32 kCopyDataStartProject = 6;

// The largest message the receiver takes: a path of the longest length the
// system allows, in UTF-16 with its prefix, fits.
constexpr quint32 kMaxCopyDataBytes = 128 * 1024;

// The user's runtime folder (made private when it has to be made).
QString SingleInstanceFolder();

// The bytes a text is handed over as: UTF-16LE with its terminating NUL, so
// (length + 1) * 2 bytes.
QByteArray CopyDataBytes(const QString& text);

// The text of such bytes, read up to the first NUL; empty for an odd length.
QString CopyDataText(const QByteArray& bytes);

// Sends text with the tag 6 to the instance listening at serverPath and waits
// until it has handled it, at most timeoutMs of real time (the other process
// keeps its own time). True when the receiver acknowledged it.
bool SendCopyDataString(const QString& serverPath, const QString& text, int timeoutMs = 5000);

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // folder holds the lock file and the socket.
    explicit TSingleInstance(const QString& folder = SingleInstanceFolder(), QObject* parent = nullptr);
    ~TSingleInstance() override;

    QString LockPath() const;
    QString ServerPath() const;

    // Takes the lock: True for the first instance. A lock left by a process
    // that no longer runs is taken over.
    bool TryLock();
    // After a refused TryLock: whether another instance holds the lock (and
    // not the folder refused the lock file).
    bool HeldByAnother() const { return FHeldByAnother; }

    // First instance: starts listening (a socket left by a dead instance is
    // replaced). False when the socket cannot be made.
    bool Listen();

    // Second start: connects to the first instance, retrying while it is still
    // starting (lock taken, not yet listening) for up to retryMs, then sends
    // text when it is not empty, or only connects (which raises the first
    // instance's window). True when the first instance was reached.
    bool HandOver(const QString& text, int retryMs = 5000);
    // How often HandOver has tried to connect (read from any thread).
    int ConnectAttempts() const { return FConnectAttempts.load(); }

    // Every connection from this user: the window should come to the front.
    std::function<void()> OnActivate;
    // Every well-formed message from this user, with its tag and bytes.
    std::function<void(quint32 tag, const QByteArray& data)> OnCopyData;

private:
    void Accept();
    void Serve(QLocalSocket* socket);

    QString FFolder;
    std::atomic<int> FConnectAttempts{0};
    bool FHeldByAnother = false;
    std::unique_ptr<QLockFile> FLock;
    std::unique_ptr<QLocalServer> FServer;
};

// Whether the process at the other end of socket runs as this user.
bool PeerIsSameUser(const QLocalSocket& socket);
