// Reads lists stored as numbered elements at doubling sizes and prints the
// time of each: a presets catalogue of many groups ("Group<k>"), a user's
// presets file of one group with many devices ("Device<i>") and an Encoder
// job list of many jobs ("Task<i>"). A reader that finds each element by name
// in constant time takes about twice as long for twice the elements; one that
// walks the list for every number takes four times as long.
//
//   bench_numbered_lists [largest]   (80000 when not given; sizes from 10000 doubling)

#include "foundation/ZelProjectFile.h"
#include "media/ZelManager.h"
#include "media/qx_Presets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>

using ZelProjectFile::TProjectFile;

namespace {

double Seconds(const std::function<void()>& Step)
{
    QElapsedTimer t;
    t.start();
    Step();
    return t.nsecsElapsed() / 1e9;
}

// The elements are as small as the readers take them (a document holds at
// most kMaxTagEntries tags and texts): groups and devices without values,
// which the readers look up one by one all the same.

// "Presets.dat" in Folder with Groups groups; every tenth names section 0,
// the others none (they are read and left out, as a damaged catalogue's are).
void WriteCatalogue(const QString& Folder, int Groups)
{
    TProjectFile f;
    f.SetFileName(Folder + QStringLiteral("Presets.dat"));
    f.OpenFile(false, 0, false);
    TElementDocXML* root = f.AddElementXML(QStringLiteral("Presets"), nullptr);
    for (int k = 0; k < Groups; ++k) {
        TElementDocXML* g = f.AddElementXML(QStringLiteral("Group%1").arg(k), root);
        if (k % 10 == 0)
            f.WriteInteger(g, QStringLiteral("Section"), 0);
    }
    f.FlushXML();
    f.CloseFile();
}

// "User.dat" in Folder: the user's group with Devices devices.
void WriteUserGroup(const QString& Folder, int Devices)
{
    TProjectFile f;
    f.SetFileName(Folder + QStringLiteral("User.dat"));
    f.OpenFile(false, 0, false);
    TElementDocXML* root = f.AddElementXML(QStringLiteral("Presets"), nullptr);
    TElementDocXML* g = f.AddElementXML(QStringLiteral("Group777"), root);
    f.WriteInteger(g, QStringLiteral("DCount"), Devices);
    for (int i = 0; i < Devices; ++i)
        f.AddElementXML(QStringLiteral("Device%1").arg(i), g);
    f.FlushXML();
    f.CloseFile();
}

QString JobList(int Jobs)
{
    TProjectFile doc;
    TElementDocXML* root = doc.AddElementXML(QStringLiteral("LineTasks"), nullptr);
    doc.WriteInteger(root, QStringLiteral("Count"), Jobs);
    for (int i = 0; i < Jobs; ++i)
        doc.AddElementXML(QStringLiteral("Task%1").arg(i), root);
    return doc.VaravaRER()->AsString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int largest = argc > 1 ? std::atoi(argv[1]) : 80000;
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    std::printf("%-40s %10s %10s\n", "list", "elements", "seconds");
    for (int n = 10000; n <= largest; n *= 2) {
        WriteCatalogue(folder, n);
        const double groups = Seconds([&] {
            TDatabasePresets db;
            db.LoadFromPath(folder, QString());
            if (db.CountGroups(0) != n / 10)
                std::printf("  (catalogue not read)\n");
        });
        std::printf("%-40s %10d %10.3f\n", "presets catalogue, groups", n, groups);

        WriteUserGroup(folder, n);
        const double devices = Seconds([&] {
            TDatabasePresets db;
            db.LoadRecentAndUserGroups(folder);
            if (db.GroupUser->CountDevices() != n)
                std::printf("  (user's group not read)\n");
        });
        std::printf("%-40s %10d %10.3f\n", "user's presets, devices of one group", n, devices);

        const QString text = JobList(n);
        const double jobs = Seconds([&] {
            TLineTasks back;
            back.LoadFromString(text);
            if (back.Count() != n)
                std::printf("  (job list not read)\n");
        });
        std::printf("%-40s %10d %10.3f\n", "Encoder job list, jobs", n, jobs);
        std::fflush(stdout);
    }
    return 0;
}
