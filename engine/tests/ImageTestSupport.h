#pragma once

// Helpers of the image-builder tests: building images from fixture trees,
// looking at their sectors, and running the reader programs that check them.

#include "engine/CDFiles.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace imagetest {

struct ProcessResult {
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program with an argument list (never through a shell).
ProcessResult RunTool(const QString& program, const QStringList& args);
// Whether a program is on PATH.
bool HaveTool(const QString& program);
// Those of the programs that are not on PATH, each with the Debian package
// that brings it where its name differs ("bsdtar (libarchive-tools)"),
// joined for a skip message; empty when all are there.
QString MissingTools(const QStringList& programs);

// Lays out the tree, writes the image file and returns its bytes.
QByteArray BuildImage(TCDFiles& files, const QString& imagePath);

// Sector n of an image.
QByteArray Sector(const QByteArray& image, quint32 n);

quint32 Le32(const QByteArray& b, int offset);
quint32 Be32(const QByteArray& b, int offset);
quint16 Le16(const QByteArray& b, int offset);
quint16 Be16(const QByteArray& b, int offset);

// One directory record as read back.
struct DirRecord {
    int length = 0;
    quint32 extent = 0;
    quint32 size = 0;
    quint8 flags = 0;
    QByteArray name; // raw identifier bytes
    int offset = 0;  // byte offset inside the directory
};
// The records of a directory of `size` bytes at `extent`, "." and ".." first.
QList<DirRecord> ReadDirectory(const QByteArray& image, quint32 extent, quint32 size);
// A Joliet identifier as text.
QString JolietName(const QByteArray& raw);

// Every file and folder under root: relative path -> content ("<dir>" for folders).
QMap<QString, QByteArray> ReadTree(const QString& root);

// Compares two trees name by name, then content by content, so that a
// failure says which names differ.
void ExpectSameTree(const QMap<QString, QByteArray>& actual, const QMap<QString, QByteArray>& expected);

// A fresh tree with the layout switches of a plain data disc.
void ResetTree(TCDFiles& files, bool joliet = true);

} // namespace imagetest
