// The restore page's folder tree and list over a large index: 200,000 files
// in 20,000 folders (200 folders of 100 subfolders, 10 files in each), the
// shape of a home folder backed up for years. Prints, in ms, the building of
// the tree with its folder sizes, showing one folder's files, and unticking
// and ticking the whole drive. Goal: each under a second.
//
//   bench_restore_tree [folders]   (20000 when not given)

#include "backup/Compressor.h"
#include "backup/pages/DlgDataRestore.h"
#include "compilation/PreInterfaceUnit.h"
#include "shell/DlgWizard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    const int folders = argc > 1 ? std::max(100, atoi(argv[1])) : 20000;
    const int top = 200;
    const int sub = folders / top;

    TCompilationController controller;
    TFormWizard wizard(nullptr, controller);
    TFormDataRestore page(wizard);

    std::vector<TFileBack>& list = page.Archive->RestoreList;
    list.reserve(size_t(folders) * 11);
    for (int a = 0; a < top; ++a)
        for (int b = 0; b < sub; ++b) {
            const QString folder = QStringLiteral("\\home\\u\\Проекты %1\\Папка %2").arg(a).arg(b);
            TFileBack f;
            f.FilePath = folder;
            f.DT = 46000;
            list.push_back(f);
            for (int k = 0; k < 10; ++k) {
                TFileBack e;
                e.FilePath = folder + QStringLiteral("\\файл %1.txt").arg(k);
                e.IsFile = true;
                e.Size = 1000 + k;
                e.DT = 46000;
                list.push_back(e);
            }
        }

    QElapsedTimer t;
    t.start();
    page.FillTreeFolders();
    const qint64 build = t.elapsed();

    // The deepest folder with the most files: the last one made.
    const int leaf = int(page.FolderListEnables.size()) - 1;
    t.restart();
    page.SelectNode(leaf);
    const qint64 show = t.elapsed();

    const int drive = 1; // "/" under "Мой компьютер"
    t.restart();
    page.ToggleTreeViewCheckBoxes(drive);
    page.ToggleTreeViewCheckBoxes(drive);
    const qint64 ticks = t.elapsed();

    std::printf("restore tree: %zu entries, %zu folder nodes\n", list.size(), page.FolderListEnables.size());
    std::printf("  tree and folder sizes: %lld ms\n", static_cast<long long>(build));
    std::printf("  one folder's files shown: %lld ms\n", static_cast<long long>(show));
    std::printf("  drive unticked and ticked again: %lld ms\n", static_cast<long long>(ticks));
    std::printf("  root size check: %lld bytes in the drive node\n",
                static_cast<long long>(page.FolderListEnables[size_t(drive)].Size));
    return 0;
}
