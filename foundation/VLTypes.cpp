/*
 * Small helpers for the rest of the program: opening files through the desktop, turning text into
 * sizes, numbers and lines, deleting folder contents, and working with paths and dates. The text
 * parsers give zeros or the caller's default for bad input instead of raising.
 * DeleteFolderContents and DeleteFolderEntries call each other through the step callback, one
 * level of the tree per round, and pass failure up as false.
 */
#include "foundation/VLTypes.h"

#include "foundation/FloatText.h"
#include "platform/DesktopShell.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

int ShellOpenFile(const QString& path)
{
    if (path.isEmpty())
        return 0;
    return DesktopShell::OpenWithDefault(path);
}

int ShowFileInExplorer(const QString& path)
{
    return DesktopShell::ShowInFileManager(path);
}

int ShellExecuteWithParam(const QString& program, const QString& param)
{
    return DesktopShell::StartProgram(program, {param}, QFileInfo(program).absolutePath());
}

namespace {

int IntOrZero(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

TPoint ParseSizeStr(const QString& text)
{
    // The separators are tried in this order and the first kind found splits the text. "1920x1080"
    // gives 1920 and 1080, "720" gives 720 and 0, and a part that is no integer counts as 0.
    qsizetype at = text.indexOf(u'x', 0, Qt::CaseInsensitive);
    if (at < 0)
        at = text.indexOf(u'*');
    if (at < 0)
        at = text.indexOf(QChar(0x0445)); // Cyrillic small ha
    if (at < 0)
        at = text.indexOf(QChar(0x0425)); // Cyrillic capital ha
    if (at < 0)
        return {IntOrZero(text), 0};
    return {IntOrZero(text.left(at)), IntOrZero(text.mid(at + 1))};
}

QString SizeToStr(const TPoint& size)
{
    return QStringLiteral("%1x%2").arg(size.X).arg(size.Y);
}

double StrToFloatAnySep(const QString& text, double defaultValue)
{
    double value = defaultValue;
    // On failure the default is returned by name, so whatever the conversion left in value does
    // not matter.
    return FloatText::TextToFloat(text, value) ? value : defaultValue;
}

QString BrowseForFolder(const QString& caption)
{
    const QString chosen = Prompt().ChooseFolder(caption);
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return {};
    return chosen.endsWith(u'/') ? chosen : chosen + u'/';
}

bool DeleteFolderEntries(const QString& folder, bool stopIsFailed, bool deleteRoot,
                         const std::function<bool(const QFileInfo& entry)>& step)
{
    bool result = true;
    // The list is complete before the first step runs, so steps may delete entries while the loop
    // goes on.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const bool done = step(entry);
        // One failure anywhere makes the whole answer a failure, not only the last step's.
        result = result && done;
        // Without stopIsFailed the remaining entries are still processed, and the answer is false
        // all the same.
        if (!done && stopIsFailed)
            return false;
    }
    if (result && deleteRoot && !QDir().rmdir(folder))
        return false;
    return result;
}

bool DeleteFolderContents(const QString& path, bool clearAttributes, bool stopIsFailed, bool deleteRoot)
{
    const QFileInfo root(path);
    // A missing folder counts as already deleted. exists() looks through a link to its target, so
    // a dangling link needs the second test.
    if (!root.exists() && !root.isSymLink())
        return true;
    const QString folder = path.endsWith(u'/') ? path : path + u'/';
    return DeleteFolderEntries(folder, stopIsFailed, deleteRoot, [&](const QFileInfo& entry) {
        if (entry.isSymLink())
            return QFile::remove(entry.filePath());
        if (entry.isDir()) {
            // Must come before the recursion: the owner needs these rights to list the subfolder
            // and remove what is in it.
            if (clearAttributes)
                QFile::setPermissions(entry.filePath(),
                                      entry.permissions() | QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            // Subfolders are always removed themselves; the caller's deleteRoot applies only to
            // the top folder.
            return DeleteFolderContents(entry.filePath(), clearAttributes, stopIsFailed, true);
        }
        if (clearAttributes)
            QFile::setPermissions(entry.filePath(), entry.permissions() | QFile::WriteOwner);
        // A file its owner may not write is read-only: it stays unless cleared.
        return (QFileInfo(entry.filePath()).permissions() & QFile::WriteOwner) && QFile::remove(entry.filePath());
    });
}

QString GetTempFolder()
{
    // Resolves symbolic links; the result is empty when the folder does not exist, hence the
    // fallback.
    QString folder = QFileInfo(QDir::tempPath()).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString ExtractFileNameNoExt(const QString& path)
{
    // The folder part goes first, so a dot in a folder name is not taken for the extension's.
    // "/a.b/disc.tar.gz" gives "disc.tar", and ".cfg" gives an empty text.
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

bool FileExistsWithPath(const QString& fileName)
{
    // A bare name gives false even when such a file is in the current folder.
    return fileName.contains(u'/') && QFileInfo(fileName).isFile();
}

int DaysBetween(const QDateTime& a, const QDateTime& b)
{
    // Read both as wall-clock times, so that the summer-time change neither
    // adds nor removes an hour.
    const QDateTime wallA(a.date(), a.time(), Qt::UTC);
    const QDateTime wallB(b.date(), b.time(), Qt::UTC);
    // Counts full 24-hour periods in either direction, not calendar days: 23:00 to 01:00 the next
    // day is 0, and 47 hours is 1.
    return int(qAbs(wallA.msecsTo(wallB)) / (qint64(24) * 60 * 60 * 1000));
}

QStringList SplitTextLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF is one break, so "a\r\n\r\nb" gives "a", "" and "b".
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // A break at the very end adds no empty line: "a\n" gives one line, and an empty text gives
    // none.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}
