/*
 * Small helpers without state of their own for file names, code pages, folder sizes and display
 * texts. Both extension tests go through ExtIn, which compares in upper case. FormatSizeText picks
 * the unit and leaves rounding and separator to FormatSizeNumber, whose trailing blank parts
 * number and unit.
 */
#include "foundation/OtherBuns.h"

#include "foundation/AnsiCodePage.h"
#include "foundation/ZelLocalization.h"
#include "platform/CdromStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringEncoder>

#include <cmath>
#include <sys/stat.h>

namespace {

// The extension with its dot, as the file name's last "." gives it.
QString FileExt(const QString& fileName)
{
    // The folder part goes first, so that in "/a.b/file" the folder's dot is not taken for an
    // extension.
    const QString name = fileName.mid(fileName.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

template <typename List> bool ExtIn(const QString& fileName, const List& list)
{
    const QString ext = FileExt(fileName).toUpper();
    if (ext.isEmpty())
        return false;
    for (QStringView entry : list)
        if (entry.toString().toUpper() == ext)
            return true;
    return false;
}

qint64 OwnSize(const QString& path)
{
    // lstat measures a link itself and does not follow it; a path that cannot be read counts as 0.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_size;
}

} // namespace

bool IsVideoFileExt(const QString& fileName)
{
    return ExtIn(fileName, VideoExtensions);
}

bool IsAudioFileExt(const QString& fileName)
{
    return ExtIn(fileName, AudioExtensions);
}

bool IsAudioCDInDrive(const QString& device)
{
    return CdromFirstTrackIsAudio(device);
}

QByteArray StringToCodePage(const QString& text, std::uint16_t codePage)
{
    if (text.isEmpty())
        return {};
    if (codePage == 0 || codePage == 1251)
        return UnicodeToAnsi(text);
    if (codePage == 65001)
        return text.toUtf8();
    QStringEncoder encoder(QStringLiteral("windows-%1").arg(codePage).toLatin1().constData());
    // The converter may know the page under its other name, so "cp866" is tried after
    // "windows-866".
    if (!encoder.isValid())
        encoder = QStringEncoder(QStringLiteral("cp%1").arg(codePage).toLatin1().constData());
    if (!encoder.isValid())
        return {};
    QByteArray bytes = encoder.encode(text);
    // An error reported by the encoder drops the whole text, unlike the 1251 branch, which puts
    // "?" for a single character.
    return encoder.hasError() ? QByteArray() : bytes;
}

qint64 FolderSize(const QString& path)
{
    qint64 total = 0;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Asked before isDir(), which follows links: a link to a folder above would otherwise make
        // the recursion go round.
        if (entry.isSymLink())
            total += OwnSize(entry.filePath());
        else if (entry.isDir())
            total += FolderSize(entry.filePath());
        else
            total += entry.size();
    }
    return total;
}

TDroblePath SplitPathParts(const QString& path)
{
    TDroblePath parts = path.split(u'/');
    // Takes off one empty part at most, so "a//" keeps "a" and "", and an empty path gives an
    // empty list.
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

double Power1024(double exponent)
{
    return std::pow(1024.0, exponent);
}

QString FormatSizeNumber(double value)
{
    if (!std::isfinite(value))
        return {};
    // 1.239 becomes 123.9, then 124, then 1.24.
    const double rounded = std::nearbyint(value * 100.0) / 100.0;
    QString text = QString::number(rounded, 'g', 15);
    text.replace(u'.', QLocale().decimalPoint());
    return text + u' ';
}

QString FormatSizeText(qint64 size)
{
    const double a = std::fabs(static_cast<double>(size));
    const double s = static_cast<double>(size);
    // The unit is chosen before rounding, so 1048575 bytes are still shown as 1024 in the KB unit.
    if (a < 1024.0)
        return FormatSizeNumber(s) + sSizeBytes;
    if (a < Power1024(2))
        return FormatSizeNumber(s / 1024.0) + sSizeKB;
    if (a < Power1024(3))
        return FormatSizeNumber(s / Power1024(2)) + sSizeMB;
    if (a < Power1024(4))
        return FormatSizeNumber(s / Power1024(3)) + sSizeGB;
    return FormatSizeNumber(s / Power1024(4)) + sSizeTB;
}

QString FormatCountWithNoun(const QString& stem, qint64 count, const QString& ending1, const QString& ending2to4,
                            const QString& ending5)
{
    // The last two digits decide: 11 to 19 take the plural of five, otherwise the last digit.
    const qint64 lastTwo = (count < 0 ? -(count % 100) : count % 100);
    // The sign is removed after the remainder, which cannot overflow even for the smallest qint64.
    // 112 leaves 12 and takes ending5; 121 leaves 21, then 1, and takes ending1.
    if (lastTwo >= 11 && lastTwo <= 19)
        return stem + ending5;
    const qint64 last = lastTwo % 10;
    if (last == 1)
        return stem + ending1;
    if (last >= 2 && last <= 4)
        return stem + ending2to4;
    return stem + ending5;
}
