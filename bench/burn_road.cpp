// The burn road at full size: BuildISOImageW of a 2 GB tree beside
// `xorriso -as mkisofs -J -o` of the same tree and `cat FILES > F && sync F`
// (the bytes alone, copied and made durable) in the same run, and a burn of
// the same tree onto a blank BD-R in a virtual writer. Both image builds scan
// the tree, lay it out and write every byte to a file; figures are MB/s of
// what was written (1 MB = 10^6 bytes), best of the rounds.
//
//   bench_burn_road [rounds] [work folder] [tree MB] [ours]
//
// The tree is generated in a temporary folder under the work folder (default:
// the system's temporary folder) and removed at the end. Beside them stands
// what the disk itself allows: the same number of bytes written from memory
// and synced, a window at a time as our image writer does, then fsync. No
// durable image can be written faster than that. With "ours" as the fourth
// argument only BuildISOImageW runs, for a profiler.

#include "engine/dbeDiscBurner.h"
#include "platform/Clock.h"
#include "platform/VirtualDrive.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Folders of files from a few KiB to a few MiB, with names of the kinds
// people burn; the contents are pseudo-random so nothing is sparse.
qint64 MakeTree(const QString& root, qint64 targetBytes)
{
    std::mt19937_64 random(12345);
    std::vector<quint64> block(1 << 17); // 1 MiB
    for (quint64& w : block)
        w = random();
    const char* const names[] = {"Документ %1.docx", "photo_%1.jpg", "Track %1 - Artist Name.mp3", "video %1.avi",
                                 "data%1.bin"};
    qint64 written = 0;
    for (int folder = 0; written < targetBytes; ++folder) {
        const QString dir = root + QStringLiteral("/Папка %1").arg(folder, 3, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        for (int i = 0; i < 20 && written < targetBytes; ++i) {
            const int n = folder * 20 + i;
            const qint64 size = std::min<qint64>(targetBytes - written, qint64(4096) + qint64(random() % (3 << 20)));
            QFile f(dir + QLatin1Char('/') + QString::fromUtf8(names[n % std::size(names)]).arg(n));
            if (!f.open(QIODevice::WriteOnly))
                return -1;
            for (qint64 done = 0; done < size;) {
                const qint64 chunk = std::min<qint64>(size - done, qint64(block.size() * sizeof(quint64)));
                block[size_t(done / 8) % block.size()] ^= quint64(n); // no two files alike
                if (f.write(reinterpret_cast<const char*>(block.data()), chunk) != chunk)
                    return -1;
                done += chunk;
            }
            written += size;
        }
    }
    return written;
}

// Waits for the end of a run of a component without an owner: its write
// thread calls the handler itself.
struct DoneFlag {
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    void Attach(TDiscBurner& burner)
    {
        burner.OnWriteDone = [this](QObject*, uint8_t, bool f) {
            failed = f;
            done = true;
        };
    }
    void Wait() const
    {
        while (!done)
            Clock::Sleep(1);
    }
};

struct Figure {
    double seconds = 0;
    qint64 bytes = 0;
    bool ok = false;
    double MBs() const { return seconds > 0 ? double(bytes) / 1e6 / seconds : 0; }
};

Figure BuildOurs(const QString& tree, const QString& image)
{
    QElapsedTimer t;
    t.start();
    TDiscBurner burner;
    DoneFlag flag;
    flag.Attach(burner);
    burner.SetCacheSize(64);
    burner.ClearAll();
    burner.InsertDirW(QStringLiteral("\\"), tree, QStringLiteral("*.*"), true, false);
    burner.Prepare();
    Figure f;
    if (!burner.BuildISOImageW(image))
        return f;
    flag.Wait();
    f.seconds = t.nsecsElapsed() / 1e9;
    f.bytes = QFileInfo(image).size();
    f.ok = !flag.failed;
    return f;
}

Figure BuildXorriso(const QString& tree, const QString& image)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("xorriso"), {QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-quiet"),
                                        QStringLiteral("-J"), QStringLiteral("-o"), image, tree});
    Figure f;
    if (!p.waitForStarted(-1) || !p.waitForFinished(-1))
        return f;
    f.seconds = t.nsecsElapsed() / 1e9;
    f.bytes = QFileInfo(image).size();
    f.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return f;
}

// The files of the tree concatenated into one file and synced: what copying
// the bytes alone costs, durability included.
Figure CatAndSync(const QString& tree, const QString& target)
{
    QStringList files;
    QDirIterator it(tree, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("sh"),
            QStringList{QStringLiteral("-c"), QStringLiteral("out=$1; shift; cat \"$@\" > \"$out\" && sync \"$out\""),
                        QStringLiteral("sh"), target} +
                files);
    Figure f;
    if (!p.waitForStarted(-1) || !p.waitForFinished(-1))
        return f;
    f.seconds = t.nsecsElapsed() / 1e9;
    f.bytes = QFileInfo(target).size();
    f.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return f;
}

// Bytes bytes of pseudo-random data written from memory in 1 MiB writes,
// write-back started every 32 MiB and waited for a window behind, then
// fsync: what the disk takes durably when nothing has to be read.
Figure WriteAndSync(const QString& target, qint64 bytes)
{
    std::mt19937_64 random(777);
    std::vector<quint64> block(1 << 17);
    for (quint64& w : block)
        w = random();
    constexpr qint64 kWindow = qint64(32) << 20;
    QElapsedTimer t;
    t.start();
    Figure f;
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return f;
    qint64 done = 0, started = 0, waited = 0;
    bool ok = true;
    while (ok && done < bytes) {
        const qint64 chunk = std::min<qint64>(bytes - done, qint64(block.size() * sizeof(quint64)));
        block[size_t(done >> 20) % block.size()] ^= quint64(done);
        ok = ::write(fd, block.data(), size_t(chunk)) == chunk;
        done += chunk;
        if (done - started >= kWindow) {
            (void)::sync_file_range(fd, started, done - started, SYNC_FILE_RANGE_WRITE);
            if (started > waited)
                (void)::sync_file_range(fd, waited, started - waited,
                                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                            SYNC_FILE_RANGE_WAIT_AFTER);
            waited = started;
            started = done;
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    f.seconds = t.nsecsElapsed() / 1e9;
    f.bytes = done;
    f.ok = ok;
    return f;
}

Figure BurnToVirtualBdR(const QString& tree, const QString& drives)
{
    Figure f;
    const auto drive = vdrive::VirtualDrive::Create(drives, QStringLiteral("writer0"));
    if (!drive || !drive->InsertBlank(vdrive::MediumKind::BdR))
        return f;
    QElapsedTimer t;
    t.start();
    TDiscBurner burner;
    DoneFlag flag;
    flag.Attach(burner);
    burner.SetCacheSize(64);
    if (!burner.InitializeASPI(false, QString(), QString()) || !burner.SelectDevice(0))
        return f;
    burner.ClearAll();
    burner.InsertDirW(QStringLiteral("\\"), tree, QStringLiteral("*.*"), true, false);
    burner.Prepare();
    if (!burner.Burn())
        return f;
    flag.Wait();
    f.seconds = t.nsecsElapsed() / 1e9;
    f.bytes = qint64(burner.BlocksWritten()) * 2048;
    f.ok = !flag.failed && burner.BlocksWritten() == burner.ImageSize();
    drive->RemoveMedium();
    return f;
}

void Print(const char* what, const Figure& f)
{
    std::printf("  %-44s %8.1f MB/s  (%.0f MB in %.2f s)%s\n", what, f.MBs(), f.bytes / 1e6, f.seconds,
                f.ok ? "" : "  FAILED");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
    const qint64 treeBytes = (argc > 3 ? std::max(1, atoi(argv[3])) : 2000) * qint64(1000000);
    const bool oursOnly = argc > 4 && qstrcmp(argv[4], "ours") == 0;

    QTemporaryDir work(base + QStringLiteral("/burn_road-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a work folder under %s\n", qPrintable(base));
        return 1;
    }
    const QString tree = work.filePath(QStringLiteral("tree"));
    const QString drives = work.filePath(QStringLiteral("drives"));
    QDir().mkpath(drives);
    qputenv("VELMORA_VIRTUAL_DRIVES", QFile::encodeName(drives));

    QElapsedTimer t;
    t.start();
    const qint64 made = MakeTree(tree, treeBytes);
    if (made < 0) {
        std::fprintf(stderr, "cannot write the tree\n");
        return 1;
    }
    std::printf("tree: %.0f MB in %s, made in %.1f s\n", made / 1e6, qPrintable(tree), t.nsecsElapsed() / 1e9);

    const bool haveXorriso = !QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty();
    Figure bestOurs, bestXorriso, bestCat, bestDisk, bestBurn;
    const auto better = [](Figure& best, const Figure& f) {
        if (f.ok && (!best.ok || f.MBs() > best.MBs()))
            best = f;
    };
    for (int r = 1; r <= rounds; ++r) {
        std::printf("round %d\n", r);
        const QString ours = work.filePath(QStringLiteral("ours.iso"));
        const QString theirs = work.filePath(QStringLiteral("xorriso.iso"));
        const Figure a = BuildOurs(tree, ours);
        QFile::remove(ours);
        Print("BuildISOImageW", a);
        better(bestOurs, a);
        if (oursOnly)
            continue;
        if (haveXorriso) {
            const Figure b = BuildXorriso(tree, theirs);
            QFile::remove(theirs);
            Print("xorriso -as mkisofs -J -o", b);
            better(bestXorriso, b);
        }
        const QString cat = work.filePath(QStringLiteral("cat.bin"));
        const Figure d = CatAndSync(tree, cat);
        QFile::remove(cat);
        Print("cat FILES > F && sync F", d);
        better(bestCat, d);
        const QString disk = work.filePath(QStringLiteral("disk.bin"));
        const Figure e = WriteAndSync(disk, made);
        QFile::remove(disk);
        Print("write from memory + fsync (the disk)", e);
        better(bestDisk, e);
        const Figure c = BurnToVirtualBdR(tree, drives);
        Print("Burn to a virtual BD-R", c);
        better(bestBurn, c);
    }
    std::printf("best of %d\n", rounds);
    Print("BuildISOImageW", bestOurs);
    if (oursOnly)
        return bestOurs.ok ? 0 : 1;
    if (haveXorriso) {
        Print("xorriso -as mkisofs -J -o", bestXorriso);
        std::printf("  ours / xorriso: %.2f (goal: at least 3)\n",
                    bestXorriso.MBs() > 0 ? bestOurs.MBs() / bestXorriso.MBs() : 0.0);
        // A durable image cannot be written faster than the disk takes bytes.
        std::printf("  3x xorriso needs %.1f MB/s; the disk took %.1f MB/s durably (%.2fx xorriso)\n",
                    3 * bestXorriso.MBs(), bestDisk.MBs(),
                    bestXorriso.MBs() > 0 ? bestDisk.MBs() / bestXorriso.MBs() : 0.0);
    } else {
        std::printf("  xorriso: not installed, no comparison\n");
    }
    Print("cat FILES > F && sync F", bestCat);
    Print("write from memory + fsync (the disk)", bestDisk);
    std::printf("  ours / the disk: %.2f\n", bestDisk.MBs() > 0 ? bestOurs.MBs() / bestDisk.MBs() : 0.0);
    std::printf("  ours / cat and sync: %.2f (goal: at least 1.3)\n",
                bestCat.MBs() > 0 ? bestOurs.MBs() / bestCat.MBs() : 0.0);
    Print("Burn to a virtual BD-R", bestBurn);
    std::printf("  virtual BD-R / BD 12x (54 MB/s): %.1f (goal: at least 10, 540 MB/s)\n", bestBurn.MBs() / 54.0);
    return bestOurs.ok && bestBurn.ok ? 0 : 1;
}
