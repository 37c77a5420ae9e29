// Reads documents of hostile shapes beside plain ones of the same size, and
// prints the speed of each in MB/s of text: an XML document whose text holds
// many "<![CDATA[" openers without an end, and INI files of tens of thousands
// of keys or sections. A reader that is linear in its input reads the hostile
// shapes about as fast as the plain ones.
//
//   bench_linear_readers [megabytes]   (10 when not given)

#include "foundation/AnsiCodePage.h"
#include "foundation/VaravaRER.h"
#include "graphics/PlxIni.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Best of three, in seconds.
double Seconds(const std::function<void()>& Step)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        Step();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

void Report(const char* What, qint64 Bytes, double Seconds)
{
    std::printf("  %-46s %8.1f MB/s  (%.3f s)\n", What, double(Bytes) / 1e6 / Seconds, Seconds);
}

// Text of Size characters made of Piece repeated, between "<r>" and "</r>".
QString Document(const QString& Piece, qint64 Size)
{
    QString text = QStringLiteral("<?xml version=\"1.0\"?><r>");
    text.reserve(Size + Piece.size() + 8);
    while (text.size() < Size)
        text += Piece;
    return text + QStringLiteral("</r>");
}

void Xml(qint64 Size)
{
    std::printf("XML, %lld characters\n", Size);
    const struct {
        const char* what;
        QString piece;
    } shapes[] = {
        {"plain: elements with text",
         QStringLiteral("<item name=\"a\">some text of an item, long enough to keep the entries few</item>")},
        {"CDATA openers without an end", QStringLiteral("text <![CDATA[ more text ")},
    };
    for (const auto& shape : shapes) {
        const QString text = Document(shape.piece, Size);
        const double s = Seconds([&] {
            TVaravaRER document;
            if (!document.LoadFromString(text))
                std::printf("  (not read)\n");
        });
        Report(shape.what, text.size(), s);
    }
}

// An INI file of Size bytes: sections of KeysPerSection keys each, every
// value ValueLength bytes long.
QByteArray Ini(qint64 Size, qint64 KeysPerSection, int ValueLength)
{
    QByteArray bytes;
    bytes.reserve(Size + ValueLength + 64);
    const QByteArray value(ValueLength, 'v');
    for (qint64 key = 0; bytes.size() < Size; ++key) {
        if (key % KeysPerSection == 0)
            bytes += "[Section" + QByteArray::number(key / KeysPerSection) + "]\r\n";
        bytes += "Key" + QByteArray::number(key) + '=' + value + "\r\n";
    }
    return bytes;
}

void IniFiles(qint64 Size)
{
    std::printf("INI, %lld bytes\n", Size);
    QTemporaryDir dir;
    const struct {
        const char* what;
        QByteArray bytes;
    } shapes[] = {
        {"plain: sections of 50 keys, long values", Ini(Size, 50, 2000)},
        {"one section of short keys", Ini(Size, Size, 8)},
        {"a section for every key", Ini(Size, 1, 8)},
    };
    for (const auto& shape : shapes) {
        const QString file = dir.filePath(QStringLiteral("bench.ini"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(shape.bytes) != shape.bytes.size())
            return;
        out.close();
        int keys = 0;
        const double s = Seconds([&] {
            auto ini = PlxCreate<TPlxIni>();
            if (!ini->Load(file))
                std::printf("  (not read)\n");
            keys = 0;
            for (TPlxObject* section : ini->Sections()->Items())
                keys += dynamic_cast<TPlxIniSection*>(section)->Keys()->Count();
        });
        Report(shape.what, shape.bytes.size(), s);
        std::printf("  %-46s %d keys\n", "", keys);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 10;
    const qint64 size = std::max<qint64>(1, megabytes) * 1000 * 1000;
    Xml(size);
    IniFiles(size);
    return 0;
}
