/*
 * Gives the image-builder tests their shared steps: run an outside reader program, build an image
 * from a tree, and take the result apart. A test resets the tree, adds entries, builds, then picks
 * sectors, integers and directory records out of the returned bytes. The readers decode those
 * bytes themselves instead of asking the layout code, so a wrong layout cannot hide behind them.
 * The build and compare steps report through non-fatal expectations, so the calling test runs on
 * after a failure here.
 */
#include "engine/tests/ImageTestSupport.h"

#include "engine/ImageSource.h"
#include "engine/IsoLayout.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <gtest/gtest.h>

namespace imagetest {

ProcessResult RunTool(const QString& program, const QStringList& args)
{
    ProcessResult r;
    QProcess p;
    p.start(program, args);
    r.started = p.waitForStarted(-1);
    if (!r.started)
        return r;
    // Ends the child's standard input, so a tool that reads it sees end of file; the wait below
    // has no time limit and would otherwise hang.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    // A crash has no exit code of its own and becomes -1, the value a program that did not start
    // also keeps; started tells the two apart.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

bool HaveTool(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString MissingTools(const QStringList& programs)
{
    static const QMap<QString, QString> packages{{QStringLiteral("bsdtar"), QStringLiteral("libarchive-tools")},
                                                 {QStringLiteral("7zz"), QStringLiteral("7zip")},
                                                 {QStringLiteral("udfinfo"), QStringLiteral("udftools")},
                                                 {QStringLiteral("osirrox"), QStringLiteral("xorriso")},
                                                 {QStringLiteral("ffprobe"), QStringLiteral("ffmpeg")},
                                                 {QStringLiteral("dvdunauthor"), QStringLiteral("dvdauthor")}};
    QStringList missing;
    for (const QString& program : programs)
        if (!HaveTool(program))
            missing << (packages.contains(program) ? QStringLiteral("%1 (%2)").arg(program, packages.value(program))
                                                   : program);
    return missing.isEmpty() ? QString() : missing.join(QStringLiteral(", ")) + QStringLiteral(" not installed");
}

QByteArray BuildImage(TCDFiles& files, const QString& imagePath)
{
    EXPECT_GT(LayoutImage(files), 0u) << files.LayoutError.toStdString();
    EXPECT_TRUE(WriteImageFile(files, imagePath)) << "error " << files.ErrorNumber;
    return testing_support::ReadAll(imagePath);
}

QByteArray Sector(const QByteArray& image, quint32 n)
{
    // Widened before the multiplication: from sector 2,097,152 on, the byte offset no longer fits
    // in 32 bits. A sector past the end comes back empty.
    return image.mid(qint64(n) * 2048, 2048);
}

quint32 Le32(const QByteArray& b, int o)
{
    return qFromLittleEndian<quint32>(b.constData() + o);
}
quint32 Be32(const QByteArray& b, int o)
{
    return qFromBigEndian<quint32>(b.constData() + o);
}
quint16 Le16(const QByteArray& b, int o)
{
    return qFromLittleEndian<quint16>(b.constData() + o);
}
quint16 Be16(const QByteArray& b, int o)
{
    return qFromBigEndian<quint16>(b.constData() + o);
}

QList<DirRecord> ReadDirectory(const QByteArray& image, quint32 extent, quint32 size)
{
    QList<DirRecord> out;
    const QByteArray dir = image.mid(qint64(extent) * 2048, size);
    int pos = 0;
    while (pos < dir.size()) {
        const int len = quint8(dir[pos]);
        if (len == 0) {
            // Records do not cross sectors, so a zero length means the rest of this one is
            // padding. At 2,010 the walk jumps to 2,048, which also ends it if the directory has
            // one sector.
            pos = (pos / 2048 + 1) * 2048;
            continue;
        }
        DirRecord r;
        r.length = len;
        r.offset = pos;
        r.extent = Le32(dir, pos + 2);
        r.size = Le32(dir, pos + 10);
        r.flags = quint8(dir[pos + 25]);
        // Byte 32 holds the identifier's length and its bytes start at 33; the pad byte after an
        // even length is not part of the name.
        r.name = dir.mid(pos + 33, quint8(dir[pos + 32]));
        out.push_back(r);
        pos += len;
    }
    return out;
}

QString JolietName(const QByteArray& raw)
{
    QString s;
    for (int i = 0; i + 1 < raw.size(); i += 2)
        s += QChar(qFromBigEndian<quint16>(raw.constData() + i));
    return s;
}

QMap<QString, QByteArray> ReadTree(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        out.insert(base.relativeFilePath(path), info.isDir() ? QByteArray("<dir>") : testing_support::ReadAll(path));
    }
    return out;
}

void ExpectSameTree(const QMap<QString, QByteArray>& actual, const QMap<QString, QByteArray>& expected)
{
    // QMap keeps its keys sorted, so the order in which the folders were read does not matter.
    EXPECT_EQ(actual.keys().join(QLatin1Char('\n')).toStdString(),
              expected.keys().join(QLatin1Char('\n')).toStdString());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (actual.contains(it.key())) {
            EXPECT_TRUE(actual.value(it.key()) == it.value()) << "content of " << it.key().toStdString();
        }
    }
}

void ResetTree(TCDFiles& files, bool joliet)
{
    files.ClearAll();
    files.JolietFS = joliet;
    files.UDFBridge = false;
    files.ISO9660v1999FS = false;
    // A value left over from an appended-session test would shift the extents written into the
    // next header.
    files.FirstWritableSector = 0;
    files.VDImageSize = 0;
}

} // namespace imagetest
