// Lays out a compilation of 100,000 files in 10,000 folders and writes its
// header, beside `xorriso -as mkisofs -J -print-size` on the same tree in the
// same run. Both read the tree from disk, so both pay for the directory scan.
// Then the same for crowded folders: 10,000 and 100,000 names in one folder,
// all with one 8.3 stem, so that every short name needs its own "~N".
//
//   bench_image_layout [rounds] [work folder] [crowded sizes, e.g. 10000,100000]

#include "bench/BenchTree.h"
#include "engine/CDFiles.h"
#include "engine/IsoLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using BenchTree::Median;

struct Ours {
    double insert, layout, header, total;
    quint32 imageSize;
    int files, folders;
};

Ours RunOurs(const QString& root)
{
    QElapsedTimer t;
    t.start();
    TCDFiles files;
    files.ClearAll();
    files.JolietFS = true;
    files.InsertDirW(QStringLiteral("\\"), root, QStringLiteral("*.*"), true, false);
    const double insert = t.nsecsElapsed() / 1e6;
    LayoutImage(files);
    const double layout = t.nsecsElapsed() / 1e6 - insert;
    WriteHeader(files);
    const double total = t.nsecsElapsed() / 1e6;
    int fileCount = 0;
    for (pFileEntry e : files.Files)
        fileCount += e->DirRecord ? 0 : 1;
    return {insert, layout, total - insert - layout, total, files.TotalImageSize, fileCount, files.DirCounter()};
}

// A folder of Count empty files whose names share their first eight
// characters and their extension.
bool MakeCrowdedFolder(const QString& dir, int count)
{
    if (!QDir().mkpath(dir))
        return false;
    for (int i = 0; i < count; ++i) {
        QFile f(dir + QStringLiteral("/Holiday photo %1.jpg").arg(i, 6, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

// xorriso on a crowded folder, stopped after LimitMs: it may take far
// longer than ours. The milliseconds it took, or -1 when it was stopped.
double RunXorrisoAtMost(const QString& root, QByteArray& size, int LimitMs)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("xorriso"), {QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-quiet"),
                                        QStringLiteral("-J"), QStringLiteral("-print-size"), root});
    if (!p.waitForFinished(LimitMs)) {
        p.kill();
        p.waitForFinished(-1);
        return -1;
    }
    size = p.readAllStandardOutput().trimmed();
    return t.nsecsElapsed() / 1e6;
}

constexpr int kXorrisoLimitMs = 120000;

// The crowded folders, ours beside xorriso's; false when ours was slower.
bool RunCrowded(const QString& base, const QList<int>& sizes, int rounds, bool haveXorriso)
{
    bool ok = true;
    for (int count : sizes) {
        const QString dir = base + QStringLiteral("/crowded-%1").arg(count);
        if (!MakeCrowdedFolder(dir, count)) {
            std::fprintf(stderr, "cannot build the folder %s\n", qPrintable(dir));
            return false;
        }
        // Our untimed round reads the folder into the page cache for both;
        // xorriso gets one round only when it hits the limit.
        QByteArray theirSize;
        RunOurs(dir);
        std::vector<double> ours, theirs;
        Ours last{};
        bool stopped = false;
        for (int r = 0; r < rounds; ++r) {
            last = RunOurs(dir);
            ours.push_back(last.total);
            if (haveXorriso && !stopped) {
                const double ms = RunXorrisoAtMost(dir, theirSize, kXorrisoLimitMs);
                stopped = ms < 0;
                theirs.push_back(stopped ? kXorrisoLimitMs : ms);
            }
        }
        std::printf("crowded folder of %d names, one stem:\n", count);
        std::printf("  ours:    median %8.1f ms  (scan and insert %.1f, layout %.1f, header %.1f), image %u sectors\n",
                    BenchTree::Median(ours), last.insert, last.layout, last.header, last.imageSize);
        if (!haveXorriso) {
            std::printf("  xorriso: not installed, no comparison\n");
            continue;
        }
        if (stopped)
            std::printf("  xorriso: more than %d ms (-as mkisofs -J -print-size), stopped there\n", kXorrisoLimitMs);
        else
            std::printf("  xorriso: median %8.1f ms  (-as mkisofs -J -print-size), image %s sectors\n",
                        BenchTree::Median(theirs), theirSize.constData());
        const bool faster = BenchTree::Median(ours) <= BenchTree::Median(theirs);
        std::printf("  ours is %.2fx the time of xorriso: %s\n", BenchTree::Median(ours) / BenchTree::Median(theirs),
                    faster ? "not slower" : "SLOWER");
        ok = ok && faster;
        QDir(dir).removeRecursively();
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/image-layout-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/image-layout-XXXXXX"));
    const QString root = tmp.path() + QStringLiteral("/tree");
    QList<int> crowded = {10000, 100000};
    if (argc > 3) {
        crowded.clear();
        for (const QByteArray& n : QByteArray(argv[3]).split(','))
            if (n.toInt() > 0)
                crowded << n.toInt();
    }
    const bool haveXorriso = !QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty();
    // Crowded folders first: the large tree's files would otherwise sit in
    // the page cache beside them.
    const bool crowdedOk = RunCrowded(tmp.path(), crowded, rounds, haveXorriso);

    std::printf("image_layout: building a tree of %d files in %d folders...\n", BenchTree::kFiles, BenchTree::kFolders);
    if (!BenchTree::MakeTree(root)) {
        std::fprintf(stderr, "cannot build the tree under %s\n", qPrintable(root));
        return 1;
    }

    // One untimed round each, so that both see the same warm file-system cache.
    QByteArray theirSize;
    RunOurs(root);
    if (haveXorriso)
        BenchTree::RunXorriso(root, theirSize);

    std::vector<double> ours, insert, layout, header, theirs;
    Ours last{};
    for (int r = 0; r < rounds; ++r) {
        last = RunOurs(root);
        ours.push_back(last.total);
        insert.push_back(last.insert);
        layout.push_back(last.layout);
        header.push_back(last.header);
        if (haveXorriso) {
            theirs.push_back(BenchTree::RunXorriso(root, theirSize));
        }
    }

    std::printf("tree: %d files, %d folders (the root among them)\n", last.files, last.folders);
    std::printf("ours:    median %8.1f ms  (scan and insert %.1f, layout %.1f, header %.1f), image %u sectors\n",
                BenchTree::Median(ours), BenchTree::Median(insert), BenchTree::Median(layout),
                BenchTree::Median(header), last.imageSize);
    if (!haveXorriso) {
        std::printf("xorriso: not installed, no comparison\n");
        return 0;
    }
    std::printf("xorriso: median %8.1f ms  (-as mkisofs -J -print-size), image %s sectors\n", BenchTree::Median(theirs),
                theirSize.constData());
    const bool ok = BenchTree::Median(ours) <= BenchTree::Median(theirs);
    std::printf("rounds: %d; ours is %.2fx the time of xorriso: %s\n", rounds,
                BenchTree::Median(ours) / BenchTree::Median(theirs), ok ? "not slower" : "SLOWER");
    return ok && crowdedOk ? 0 : 2;
}
