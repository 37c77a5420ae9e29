// Adds a tree of 100,000 files in 10,000 folders to a data compilation with
// its file list attached, then reads the totals (root size, discs needed per
// disc type, the size text); beside `xorriso -as mkisofs -J -print-size` on
// the same tree in the same run. Then saves the project, reloads it into a
// fresh compilation and clears it.
//
//   bench_compilation_add [rounds] [work folder]

#include "bench/BenchTree.h"
#include "compilation/PreInterfaceUnit.h"
#include "foundation/OtherBuns.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using BenchTree::Median;
using BenchTree::RunXorriso;

// Each call of RunOurs sets up a fresh controller, times five phases one after another with a
// single restarted timer and returns them in one Ours. The phases build on each other: totals and
// save read the tree that the add filled, reload reads the file that save wrote, and the clear
// comes last because it empties that tree. After a discarded warm-up call, main gathers each phase
// in its own vector and prints medians. Only add plus totals is weighed against xorriso and
// decides between exit codes 0 and 2; the other phases are just printed.
struct Ours {
    double add, totals, save, reload, clear;
    qint64 size;
    int discs[4];
    QString sizeText;
    int elements;
};

Ours RunOurs(const QString& root, const QString& project)
{
    TCompilationController c;
    TFileListModel list;
    TCompilationView view;
    TPageControls controls;
    controls.PathBox = controls.WaitPanel = controls.BackButton = controls.ForwardButton = true;
    c.ProjectType = 0;
    c.Publish(&list, &view, controls);
    c.CreateTreeManager();

    Ours r{};
    QElapsedTimer t;
    // The clock starts after the controller, list and view are set up, so their construction is
    // not part of the add time.
    t.start();
    c.ClashDecision = 0;
    c.AddPathToCompilation(root, true);
    r.add = t.nsecsElapsed() / 1e6;

    t.restart();
    r.size = c.CompilationTree->Root()->Size;
    for (int d = 0; d < 4; ++d)
        r.discs[d] = c.GetDiscFillPercent(d);
    r.sizeText = FormatSizeText(r.size);
    r.totals = t.nsecsElapsed() / 1e6;
    // Counted between the end of the totals time and the next restart, so the count is charged to
    // no phase.
    r.elements = c.CompilationTree->GetRealCountElements();

    t.restart();
    int type = 0;
    c.SaveProjectToFile(project, type);
    r.save = t.nsecsElapsed() / 1e6;

    // The second controller gets no Publish call, so the reload runs without this file's list and
    // view; its setup also stays ahead of the restart.
    TCompilationController back;
    back.ProjectType = 0;
    back.CreateTreeManager();
    t.restart();
    std::uint8_t loadType = 0;
    back.CompilationTree->LoadProject(project, loadType);
    r.reload = t.nsecsElapsed() / 1e6;
    // A mismatch is only reported on stderr: the round still counts and the exit code does not
    // change.
    if (back.CompilationTree->Root()->Size != r.size)
        std::fprintf(stderr, "reloaded size %lld differs\n", back.CompilationTree->Root()->Size);

    t.restart();
    c.ClearCompilation(false);
    r.clear = t.nsecsElapsed() / 1e6;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // atoi yields 0 for text that is no number, and max lifts that to 1, so "abc" or "-3" gives
    // one round and the medians have at least one value.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/compilation-add-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/compilation-add-XXXXXX"));
    const QString root = tmp.path() + QStringLiteral("/tree");
    const QString project = tmp.path() + QStringLiteral("/tree.vlp");
    std::printf("compilation_add: building a tree of %d files in %d folders...\n", BenchTree::kFiles,
                BenchTree::kFolders);
    if (!BenchTree::MakeTree(root)) {
        std::fprintf(stderr, "cannot build the tree under %s\n", qPrintable(root));
        return 1;
    }
    const bool haveXorriso = !QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty();

    // One untimed round each, so that both see the same warm file-system cache.
    RunOurs(root, project);
    QByteArray theirSize;
    if (haveXorriso)
        BenchTree::RunXorriso(root, theirSize);

    std::vector<double> add, totals, save, reload, clear, theirs;
    // Sizes, disc counts and the element count are printed from the last round alone; only times
    // are reduced to medians.
    Ours last{};
    for (int r = 0; r < rounds; ++r) {
        last = RunOurs(root, project);
        add.push_back(last.add);
        totals.push_back(last.totals);
        save.push_back(last.save);
        reload.push_back(last.reload);
        clear.push_back(last.clear);
        if (haveXorriso)
            theirs.push_back(BenchTree::RunXorriso(root, theirSize));
    }
    // This is a sum of medians, not the median of the sums. With add 100, 120, 140 and totals 3,
    // 1, 2 it gives 120 + 2 = 122, while the rounds' own sums 103, 121, 142 have the median 121.
    const double ours = BenchTree::Median(add) + BenchTree::Median(totals);
    std::printf(
        "compilation: %d elements, root %lld bytes (expected %lld), %s; discs CD %d, DVD %d, DVD DL %d, BD %d\n",
        last.elements, last.size, BenchTree::TreeBytes(), qPrintable(last.sizeText), last.discs[0], last.discs[1],
        last.discs[2], last.discs[3]);
    std::printf("ours:    median %8.1f ms  (add %.1f, totals %.3f)\n", ours, BenchTree::Median(add),
                BenchTree::Median(totals));
    std::printf("         save %.1f ms, reload %.1f ms, clear %.1f ms\n", BenchTree::Median(save),
                BenchTree::Median(reload), BenchTree::Median(clear));
    if (!haveXorriso) {
        std::printf("xorriso: not installed, no comparison\n");
        return 0;
    }
    std::printf("xorriso: median %8.1f ms  (-as mkisofs -J -print-size), image %s sectors\n", BenchTree::Median(theirs),
                theirSize.constData());
    const bool ok = ours <= BenchTree::Median(theirs);
    std::printf("rounds: %d; ours is %.2fx the time of xorriso: %s\n", rounds, ours / BenchTree::Median(theirs),
                ok ? "not slower" : "SLOWER");
    return ok ? 0 : 2;
}
