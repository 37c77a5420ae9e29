/*
 * Gives tests replacements for the user's answers, the desktop launcher and the clock, along with
 * a bounded wait and file fixtures. The replacements install themselves on construction and
 * withdraw on destruction, so their scope decides how long they act. The prompt answers from
 * queues the test fills beforehand, and the launcher notes requests instead of carrying them out.
 * The fixture helpers build files, image headers, repeatable bytes and folders that are cached
 * between runs.
 */
#include "platform/testing/TestSupport.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <chrono>
#include <cstdio>
#include <thread>

namespace testing_support {

ScriptedPrompt::ScriptedPrompt()
{
    SetPrompt(this);
}

ScriptedPrompt::~ScriptedPrompt()
{
    // Clears the prompt rather than restoring an earlier one, so an outer ScriptedPrompt would no
    // longer be installed after an inner one ends.
    SetPrompt(nullptr);
}

int ScriptedPrompt::MessageBox(const QString& text, const QString& caption, unsigned flags)
{
    // Noted before an answer is sought, so questions that fall back to defaultAnswer are recorded
    // too.
    asked.push_back({text, caption, flags});
    if (FAnswers.empty())
        return defaultAnswer;
    const int answer = FAnswers.front();
    FAnswers.pop_front();
    return answer;
}

QString ScriptedPrompt::ChooseFolder(const QString& caption)
{
    folderCaptions.push_back(caption);
    if (FFolders.empty())
        return {};
    const QString folder = FFolders.front();
    FFolders.pop_front();
    return folder;
}

QStringList ScriptedPrompt::NextFiles(const QString& caption, const QString& start, const QString& filter)
{
    // The open and save dialogs share this log and one queue, so answers must be queued in the
    // order the dialogs appear, whatever their kind.
    fileAsked.push_back({caption, start, filter});
    if (FFiles.empty())
        return {};
    QStringList files = FFiles.front();
    FFiles.pop_front();
    return files;
}

QString ScriptedPrompt::ChooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    // An empty list gives an empty string; of several queued names only the first is used.
    return NextFiles(caption, folder, filter).value(0);
}

QStringList ScriptedPrompt::ChooseOpenFiles(const QString& caption, const QString& folder, const QString& filter)
{
    return NextFiles(caption, folder, filter);
}

QString ScriptedPrompt::ChooseSaveFile(const QString& caption, const QString& suggested, const QString& filter)
{
    return NextFiles(caption, suggested, filter).value(0);
}

RecordingLauncher::RecordingLauncher()
{
    DesktopShell::SetLauncher(this);
}

RecordingLauncher::~RecordingLauncher()
{
    DesktopShell::SetLauncher(nullptr);
}

bool RecordingLauncher::OpenUrl(const QUrl& url)
{
    opened << url;
    return true;
}

bool RecordingLauncher::ShowItems(const QList<QUrl>& items)
{
    shown << items;
    return fileManagerAnswers;
}

bool RecordingLauncher::StartDetached(const QString& program, const QStringList& args, const QString& folder)
{
    // Only the latest start is kept, while opened and shown collect every call.
    started = {program, args, folder};
    return true;
}

// The earlier mode is remembered, so nested clocks leave the outer one in manual mode.
ManualClock::ManualClock() : FPrevious(Clock::Manual())
{
    Clock::SetManual(true);
}

ManualClock::~ManualClock()
{
    Clock::SetManual(FPrevious);
}

void ManualClock::Advance(qint64 Ms)
{
    Clock::Advance(Ms);
}

bool WaitFor(const std::function<bool()>& Done)
{
    // Far beyond any run of the suite, well inside the test runner's limit.
    constexpr qint64 kHangMs = 5 * 60 * 1000;
    // Measures real time, so the limit still works while a ManualClock holds the program's clock.
    QElapsedTimer real;
    real.start();
    while (!Done()) {
        // Done is asked once more, since it may have come true after the loop's last check.
        if (real.elapsed() > kHangMs)
            return Done();
        // Without this, events queued for this thread, such as signals from workers, would not
        // arrive and Done might never change.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

TempFolder::TempFolder()
{
    FDir.setAutoRemove(true);
}

QString TempFolder::Write(const QString& name, const QByteArray& bytes) const
{
    const QString path = File(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as a failure as well, and qFatal ends the test program rather than let
    // it run on a broken fixture.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write test fixture %s", qPrintable(path));
    return path;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // An unreadable file and an empty one both give an empty result.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

namespace {

// The PNG chunk checksum (CRC-32, reflected, polynomial EDB88320).
quint32 Crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

QByteArray Chunk(const char* type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    // The checksum covers the type and the data but not the length field. For IEND, which has no
    // data, it is AE426082.
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(Crc32(body), crc.data());
    return chunk + body + crc;
}

} // namespace

// Builds a PNG whose header claims any size while the file stays at 73 bytes: 8 of signature, 25
// of IHDR, 28 of IDAT and 12 of IEND. The sixteen zero bytes in IDAT are no valid compressed
// stream, so it suits checks of the dimensions, not decoding.
QByteArray HugePng(quint32 width, quint32 height)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 6; // RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IDAT", QByteArray(16, '\0')) +
           Chunk("IEND", {});
}

QByteArray PatternBytes(qint64 size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    // A state of zero would stay zero under these shifts, so seed 0 is replaced and gives the same
    // bytes as seed 1. From 1 the first state is 0x42021, so the first byte is 0x21.
    quint32 x = seed ? seed : 1;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xFF);
    }
    return out;
}

QString SharedFixture(const QString& name, const std::function<bool(const QString&)>& make)
{
    const QString cache = qEnvironmentVariable("VELMORA_FIXTURE_CACHE", QStringLiteral(VELMORA_FIXTURE_CACHE));
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString prefix = program.fileName() + u'-' + name + u'-';
    // Path, modification time and size identify the build, so a rebuilt program gets a new folder
    // and makes its fixture again.
    const QByteArray build = QFile::encodeName(program.filePath()) + ' ' +
                             QByteArray::number(program.lastModified().toMSecsSinceEpoch()) + ' ' +
                             QByteArray::number(program.size());
    const QString folder =
        cache + u'/' + prefix +
        QString::fromLatin1(QCryptographicHash::hash(build, QCryptographicHash::Sha1).toHex().left(12));
    if (QFileInfo::exists(folder))
        return folder;
    // Made beside its final place and renamed into it: a process that finds
    // the folder finds it whole, and of two that made it at once the first
    // rename wins and the other's copy is dropped.
    QDir().mkpath(cache);
    // Being in the cache folder keeps the rename within one file system. If `make` fails, the
    // destructor removes the partial work.
    QTemporaryDir work(cache + QStringLiteral("/making-") + prefix + QStringLiteral("XXXXXX"));
    if (!work.isValid() || !make(work.path()))
        return {};
    // The rename fails when another process has already put a filled folder there; that one is
    // then used.
    if (std::rename(QFile::encodeName(work.path()).constData(), QFile::encodeName(folder).constData()) != 0)
        return QFileInfo::exists(folder) ? folder : QString();
    // The folder now lives under its final name, so the temporary object has nothing left to
    // remove.
    work.setAutoRemove(false);
    // What earlier builds of this program made is of no use to this one.
    const QStringList old = QDir(cache).entryList({prefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
    // Unfinished folders begin with "making-" rather than the prefix, so the work of another
    // process is left alone.
    for (const QString& other : old)
        if (cache + u'/' + other != folder)
            QDir(cache + u'/' + other).removeRecursively();
    return folder;
}

} // namespace testing_support
