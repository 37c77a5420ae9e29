// Reads and writes a 10 MB XML document of 400000 entries (the most one text
// may hold) and prints the speed of each step in MB/s of the file on disc.
//
//   build/bench/bench_xml_document [folder]

#include "foundation/VaravaRER.h"
#include "foundation/VaravaRERUtils.h"
#include "foundation/qx_ProjectFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kRounds = 3;

// Best of a few rounds, in seconds.
double Seconds(const std::function<void()>& step)
{
    double best = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer t;
        t.start();
        step();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

void Report(const char* what, double bytes, double seconds)
{
    std::printf("%-34s %8.1f MB/s  (%.3f s)\n", what, bytes / 1e6 / seconds, seconds);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const QString xmlPath = folder + QStringLiteral("/bench.xml");
    const QString vlpPath = folder + QStringLiteral("/bench.vlp");

    // Root open and close plus three entries per item: 399998 entries.
    const int items = (kMaxTagEntries - 2) / 3;
    TVaravaRER doc;
    doc.CreateRoot(QStringLiteral("Project"));
    for (int i = 0; i < items; ++i)
        doc.Root()
            ->AddElement(QStringLiteral("Item"))
            ->SetText(
                QStringLiteral("Файл %1: /home/user/Видео/clip_no%1.mp4 & <1GB>").arg(i, 6, 10, QLatin1Char('0')));

    QString text;
    const double asString = Seconds([&] { text = doc.AsString(); });
    if (!doc.SaveAsFile(xmlPath)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(xmlPath));
        return 1;
    }
    const double fileBytes = QFileInfo(xmlPath).size();
    std::printf("document: %d entries, %.1f MB in Windows-1251, %lld characters\n", items * 3 + 2, fileBytes / 1e6,
                static_cast<long long>(text.size()));

    Report("AsString", fileBytes, asString);
    Report("SaveAsFile (write)", fileBytes, Seconds([&] { doc.SaveAsFile(xmlPath); }));
    TTagList tags;
    Report("StringToTagList", fileBytes, Seconds([&] { StringToTagList(tags, text); }));
    TVaravaRER loaded;
    Report("LoadFromString", fileBytes, Seconds([&] { loaded.LoadFromString(text); }));
    bool ok = true;
    Report("LoadFromFile (read)", fileBytes, Seconds([&] { ok = loaded.LoadFromFile(xmlPath) && ok; }));
    if (!ok || loaded.AsString() != text) {
        std::fprintf(stderr, "the document did not read back\n");
        return 1;
    }

    // The same document in a project container (UTF-16LE on disc).
    qx_ProjectFile::TProjectFile writer;
    writer.XML->LoadFromString(text);
    Report("container write", 2.0 * text.size(), Seconds([&] {
               writer.SetFileName(vlpPath);
               writer.OpenFile(false);
               writer.FlushXML();
               writer.CloseFile();
           }));
    Report("container read", 2.0 * text.size(), Seconds([&] {
               qx_ProjectFile::TProjectFile pf;
               pf.SetFileName(vlpPath);
               pf.OpenFile(true);
           }));
    return 0;
}
