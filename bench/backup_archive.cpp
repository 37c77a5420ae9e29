// Backs up 1 GB of mixed data (compressible text and random bytes) into
// volumes and prints the rate beside gzip -9 over the same bytes, both timed
// in this run. The volumes "burn" at once and are dropped; everything the run
// writes stays in a temporary folder of its own.
//
//   bench_backup_archive [megabytes]   (1024 when not given)

#include "backup/Compressor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <thread>

namespace {

// Every volume burns at once and successfully.
class BenchPage final : public IBackupPage {
public:
    bool PauseByWrite() const override { return FPause; }
    void SetPauseByWrite(bool v) override { FPause = v; }
    bool PartBurner(const QString&) override
    {
        ++volumes;
        QTimer::singleShot(0, [this] { FPause = false; });
        return true;
    }
    bool LastBurnSucceeded() const override { return true; }
    bool ScheduleChecked() const override { return false; }
    void ShowBackupImage(TPageImage) override {}
    void ShowWriteImage(TPageImage) override {}
    int volumes = 0;

private:
    bool FPause = false;
};

quint32 next(quint32& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    auto* p = reinterpret_cast<quint32*>(out.data());
    for (qint64 i = 0; i < size / 4; ++i)
        p[i] = next(seed);
    return out;
}

// Russian-looking prose from a fixed vocabulary: compresses about as well as
// ordinary documents.
QByteArray textBytes(qint64 size, quint32 seed)
{
    static const char* words[] = {
        "резервное", "копирование", "диск", "файл",  "папка", "восстановление", "архив",  "данные", "и",       "в",
        "на",        "с",           "для",  "отчёт", "год",   "таблица",        "письмо", "проект", "version", "the",
        "of",        "backup",      "2015", "12",    "—",     "записи",         "том"};
    QByteArray out;
    out.reserve(size + 64);
    int column = 0;
    while (out.size() < size) {
        const char* w = words[next(seed) % (sizeof words / sizeof *words)];
        out += w;
        column += int(qstrlen(w)) + 1;
        if (column > 70) {
            out += '\n';
            column = 0;
        } else {
            out += ' ';
        }
    }
    out.resize(size);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    QTemporaryDir work(QDir::tempPath() + "/velmora-bench-XXXXXX");
    // The data folder, settings and autostart entry of this run stay in it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.path() + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.path() + "/config"));
    QCoreApplication app(argc, argv);

    // Half text, half random, in files of 16 MB.
    const qint64 fileSize = 16 << 20;
    const qint64 total = megabytes << 20;
    QStringList items, files;
    QDir().mkpath(work.path() + "/src");
    for (qint64 at = 0, n = 0; at < total; at += fileSize, ++n) {
        const qint64 size = std::min(fileSize, total - at);
        const QString path = work.path() + QStringLiteral("/src/%1.%2").arg(n).arg(n % 2 ? "bin" : "txt");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(n % 2 ? randomBytes(size, quint32(n + 1)) : textBytes(size, quint32(n + 1))) != size) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        files << path;
        items << QStringLiteral("FILE:::S:::%1:::S:::NONE").arg(path);
    }
    std::printf("Backing up %lld MB in %lld files (half text, half random), CD-sized volumes\n", megabytes,
                qint64(files.size()));

    auto backup = [&](int threads) {
        BenchPage page;
        TArchiver archiver;
        archiver.SetBackupPage(&page);
        archiver.SetPackThreads(threads);
        archiver.FItems = items;
        archiver.FMaxSize = MaxVolumeSizeForDiscType(0);
        QElapsedTimer t;
        t.start();
        archiver.StartBackUpData();
        const double seconds = t.nsecsElapsed() / 1e9;
        std::printf("  TArchiver, %2d packing thread%s %8.1f MB/s  (%.2f s, %d volumes)\n", threads,
                    threads == 1 ? ": " : "s:", double(megabytes) / seconds, seconds, page.volumes);
    };
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    backup(cores);
    backup(1);

    QProcess gzip;
    gzip.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    gzip.start(QStringLiteral("gzip"), QStringList{"-9", "-c"} + files);
    if (!gzip.waitForFinished(-1) || gzip.exitCode() != 0) {
        std::printf("  gzip -9: could not run\n");
        return 0;
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    std::printf("  gzip -9, one thread:          %8.1f MB/s  (%.2f s)\n", double(megabytes) / seconds, seconds);
    return 0;
}
