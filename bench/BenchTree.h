#pragma once

// The tree the benchmarks of compilations and images work on: 100,000 files
// in 10,000 folders (100 top folders of 99 subfolders each, 10 files in every
// folder), with Cyrillic and long names and sizes up to 3,000 bytes.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <iterator>
#include <vector>

namespace BenchTree {

inline constexpr int kTopFolders = 100;
inline constexpr int kSubFolders = 99;     // per top folder: 100 + 9,900 = 10,000 folders
inline constexpr int kFilesPerFolder = 10; // 10,000 x 10 = 100,000 files
inline constexpr int kFolders = kTopFolders * (1 + kSubFolders);
inline constexpr int kFiles = kFolders * kFilesPerFolder;

inline const char* const kNames[] = {"Документ %1.txt", "photo_%1.jpg", "Track %1 - Artist Name.mp3",
                                     "Report for the year %1 final version.docx", "data%1.bin"};

// Writes the tree below root; False when a folder or file cannot be made.
inline bool MakeTree(const QString& root)
{
    int n = 0;
    auto fill = [&](const QString& dir) {
        if (!QDir().mkpath(dir))
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i, ++n) {
            QFile f(dir + QLatin1Char('/') +
                    QString::fromUtf8(kNames[n % std::size(kNames)]).arg(n, 6, 10, QLatin1Char('0')));
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(QByteArray(n % 3000, 'x'));
        }
        return true;
    };
    for (int t = 0; t < kTopFolders; ++t) {
        const QString top = root + QStringLiteral("/Папка %1").arg(t, 3, 10, QLatin1Char('0'));
        if (!fill(top))
            return false;
        for (int s = 0; s < kSubFolders; ++s)
            if (!fill(top + QStringLiteral("/Sub folder %1").arg(s, 2, 10, QLatin1Char('0'))))
                return false;
    }
    return true;
}

// The bytes of all files of the tree, summed as MakeTree writes them.
inline qint64 TreeBytes()
{
    qint64 sum = 0;
    for (int n = 0; n < kFiles; ++n)
        sum += n % 3000;
    return sum;
}

// The median of the rounds' figures.
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds `xorriso -as mkisofs -J -print-size` takes on root; size gets
// the image size it prints, in sectors.
inline double RunXorriso(const QString& root, QByteArray& size)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("xorriso"), {QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-quiet"),
                                        QStringLiteral("-J"), QStringLiteral("-print-size"), root});
    p.waitForFinished(-1);
    size = p.readAllStandardOutput().trimmed();
    return t.nsecsElapsed() / 1e6;
}

} // namespace BenchTree
