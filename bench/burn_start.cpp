// Hands a data compilation of 100,000 files in 10,000 folders to the burner
// component as the burn start does (reset, every folder and file under its
// disc name) and lays the image out, beside `xorriso -as mkisofs -J
// -print-size` on the same tree in the same run. The compilation is built
// once beforehand; both sides read the same warm tree.
//
//   bench_burn_start [rounds] [work folder]

#include "bench/BenchTree.h"
#include "compilation/PreInterfaceUnit.h"
#include "engine/dbeDiscBurner.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using BenchTree::Median;
using BenchTree::RunXorriso;

struct Ours {
    double handOver, prepare;
    quint32 imageBlocks;
    quint32 files, folders;
};

// One burn start's work on the compilation: what it costs the user between
// "Начать запись" and the first written block, less the disc's own commands.
Ours RunOurs(TCompilationController& c)
{
    Ours r{};
    QElapsedTimer t;
    t.start();
    c.CompilationTree->SetAddedToCDProperty(false);
    c.PreBurner.PrepareBurnCompilation(false, QStringLiteral("Мой диск"), QString());
    bool skip = false;
    c.AddElementToCD(c.CompilationTree->Root(), skip);
    r.handOver = t.nsecsElapsed() / 1e6;
    t.restart();
    TDiscBurner& burner = *c.WizardState->Burner;
    burner.Prepare();
    r.prepare = t.nsecsElapsed() / 1e6;
    r.imageBlocks = burner.ImageSize();
    r.files = burner.FileCount();
    r.folders = burner.DirCount();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/burn-start-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/burn-start-XXXXXX"));
    const QString root = tmp.path() + QStringLiteral("/tree");
    std::printf("burn_start: building a tree of %d files in %d folders...\n", BenchTree::kFiles, BenchTree::kFolders);
    if (!BenchTree::MakeTree(root)) {
        std::fprintf(stderr, "cannot build the tree under %s\n", qPrintable(root));
        return 1;
    }

    TCompilationController c;
    TFileListModel list;
    TCompilationView view;
    c.SetProjectType(0);
    c.Publish(&list, &view, TPageControls{});
    c.CreateTreeManager();
    c.AddPathToCompilation(root, true);
    TWizardBurnState wizard;
    TDiscBurner burner;
    wizard.Burner = &burner;
    c.PublishWizard(&wizard);

    const bool haveXorriso = !QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty();
    // One untimed round each, so that both see the same warm caches.
    RunOurs(c);
    QByteArray theirSize;
    if (haveXorriso)
        RunXorriso(root, theirSize);

    std::vector<double> handOver, prepare, total, theirs;
    Ours last{};
    for (int r = 0; r < rounds; ++r) {
        last = RunOurs(c);
        handOver.push_back(last.handOver);
        prepare.push_back(last.prepare);
        total.push_back(last.handOver + last.prepare);
        if (haveXorriso)
            theirs.push_back(RunXorriso(root, theirSize));
    }
    std::printf("handed over: %u files and names, %u folders; image %u sectors\n", last.files, last.folders,
                last.imageBlocks);
    std::printf("ours:    median %8.1f ms  (hand-over %.1f, Prepare %.1f)\n", Median(total), Median(handOver),
                Median(prepare));
    if (!haveXorriso) {
        std::printf("xorriso: not installed, no comparison\n");
        return 0;
    }
    std::printf("xorriso: median %8.1f ms  (-as mkisofs -J -print-size), image %s sectors\n", Median(theirs),
                theirSize.constData());
    const bool ok = Median(total) <= Median(theirs);
    std::printf("rounds: %d; ours is %.2fx the time of xorriso: %s\n", rounds, Median(total) / Median(theirs),
                ok ? "faster" : "SLOWER");
    return ok ? 0 : 2;
}
