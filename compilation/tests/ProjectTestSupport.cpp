/*
 * Builds and reads one little-endian layout: a 4-byte count of UTF-16 units, the text, then an
 * 8-byte offset that says where the count starts. The writer puts the count first, so its offset
 * is 0; the reader follows whatever offset it finds and returns an empty string when a bound
 * fails.
 */
#include "compilation/tests/ProjectTestSupport.h"

#include <QFile>
#include <QtEndian>

namespace projecttest {

QByteArray ContainerBytes(const QString& Xml)
{
    QByteArray out(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(qint32(Xml.size()), out.data());
    QByteArray text(Xml.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(Xml.utf16(), Xml.size(), text.data());
    out += text;
    QByteArray offset(8, Qt::Uninitialized);
    qToLittleEndian<qint64>(0, offset.data());
    return out + offset;
}

void WriteContainer(const QString& Path, const QString& Xml)
{
    QFile f(Path);
    if (f.open(QIODevice::WriteOnly))
        f.write(ContainerBytes(Xml));
}

QString ContainerXml(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    // The smallest container, for an empty text, is a 4-byte count and the 8-byte offset.
    if (all.size() < 12)
        return {};
    const qint64 offset = qFromLittleEndian<qint64>(all.constData() + all.size() - 8);
    if (offset < 0 || offset + 4 > all.size() - 8)
        return {};
    const qint32 length = qFromLittleEndian<qint32>(all.constData() + offset);
    // Widened before doubling, as length * 2 could overflow 32 bits.
    if (length < 0 || offset + 4 + qint64(length) * 2 > all.size() - 8)
        return {};
    QString text(length, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(all.constData() + offset + 4, length, text.data());
    return text;
}

QString ProjectXml(const QString& Body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + Body;
}

} // namespace projecttest
