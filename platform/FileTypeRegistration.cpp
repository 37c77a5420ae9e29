/*
 * Registers an application and its file types for the current user: a MIME package, icons, a
 * desktop entry and default-application lines, followed by the desktop's cache tools.
 * RegisterDesktopApplication() drives these steps in that order and carries on after a failed one,
 * gathering the results in one flag. The text files go through WriteIfDifferent(), whose changed
 * flag helps decide whether a cache tool runs, so a repeated call with the same data leaves them
 * alone. The desktop id ties the pieces together: it names the entry file and is the value written
 * to mimeapps.list.
 */
#include "platform/FileTypeRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamWriter>

namespace {

QString DataHome()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : data;
}

QString ConfigHome()
{
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : config;
}

// Writes bytes to path unless it already holds them; changed tells which.
bool WriteIfDifferent(const QString& path, const QByteArray& bytes, bool* changed = nullptr)
{
    if (changed)
        *changed = false;
    QFile current(path);
    // A file that is missing or cannot be read counts as different and goes on to be written.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
        return true;
    current.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and renames it in commit(), so a failure leaves the
    // earlier file whole. A short write counts as a failure, and changed then stays false.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return false;
    if (changed)
        *changed = true;
    return true;
}

// Escapes of a desktop-entry string value.
QString EscapeValue(const QString& value)
{
    // Built in one pass, so that a backslash added for one character is not escaped again by the
    // next rule.
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// "application/x-foo" becomes "application-x-foo". The MIME package and WriteIcon() both take the
// name from here, as the icon is found only when the two agree.
QString IconName(const QString& mimeType)
{
    QString name = mimeType;
    return name.replace(u'/', u'-');
}

QByteArray MimePackage(const TDesktopApplication& app)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // Declared before the root element is started, so the namespace lands on mime-info.
    xml.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
    xml.writeStartElement(QStringLiteral("mime-info"));
    for (const TFileTypeInfo& type : app.Types) {
        xml.writeStartElement(QStringLiteral("mime-type"));
        xml.writeAttribute(QStringLiteral("type"), type.MimeType);
        xml.writeTextElement(QStringLiteral("comment"), type.Comment);
        xml.writeEmptyElement(QStringLiteral("icon"));
        xml.writeAttribute(QStringLiteral("name"), IconName(type.MimeType));
        xml.writeEmptyElement(QStringLiteral("glob"));
        xml.writeAttribute(QStringLiteral("pattern"), type.Glob);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QByteArray DesktopEntry(const TDesktopApplication& app)
{
    QString mimeTypes;
    for (const TFileTypeInfo& type : app.Types)
        mimeTypes += type.MimeType + u';';
    // One arg() call fills all places in a single pass, so a "%2" inside the name stays plain
    // text. "%f" is no place marker and remains for the desktop to replace with the file.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2 %f\n"
                                        "Terminal=false\n"
                                        "Categories=AudioVideo;DiscBurning;\n"
                                        "MimeType=%3\n")
                             .arg(EscapeValue(app.Name), DesktopExecArgument(app.Executable), mimeTypes);
    return text.toUtf8();
}

// The "type=value" of a [Default Applications] section in the file, if any.
QString DefaultIn(const QString& path, const QString& mimeType)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool inDefaults = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inDefaults = line == QStringLiteral("[Default Applications]");
        } else if (inDefaults) {
            // The first matching line wins. A line "type=" gives an empty value, which
            // SetDefaults() reads as no choice made.
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0 && line.left(eq).trimmed() == mimeType)
                return line.mid(eq + 1).trimmed();
        }
    }
    return {};
}

// Every mimeapps.list in which this user may already have chosen a default.
QStringList UserMimeAppsLists()
{
    QStringList lists;
    const QString config = ConfigHome();
    // "ubuntu:GNOME" adds ubuntu-mimeapps.list and gnome-mimeapps.list. The order of the lists
    // does not matter to SetDefaults(), which only asks whether one of them names a default.
    for (const QString& desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        lists << config + u'/' + desktop.toLower() + QStringLiteral("-mimeapps.list");
    lists << config + QStringLiteral("/mimeapps.list");
    lists << DataHome() + QStringLiteral("/applications/mimeapps.list");
    return lists;
}

// Adds "type=desktopId" for the types without a default of the user's, keeping
// every other line of the file as it stands.
bool SetDefaults(const TDesktopApplication& app)
{
    QStringList missing;
    const QStringList lists = UserMimeAppsLists();
    // A default found in one list is enough to leave the type alone. That includes our own line
    // from an earlier run, so the next run finds nothing missing and returns before touching the
    // file.
    for (const TFileTypeInfo& type : app.Types) {
        bool chosen = false;
        for (const QString& list : lists)
            chosen = chosen || !DefaultIn(list, type.MimeType).isEmpty();
        if (!chosen)
            missing << type.MimeType + u'=' + app.DesktopId;
    }
    if (missing.isEmpty())
        return true;

    const QString path = ConfigHome() + QStringLiteral("/mimeapps.list");
    QStringList lines;
    QFile file(path);
    // A file that exists but cannot be opened ends the step: taken as empty, it would be replaced
    // and the user's lines lost.
    if (file.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(file.readAll()).split(u'\n');
    else if (file.exists())
        return false;
    file.close();
    // Splitting leaves an empty string after the final newline. It is dropped here, and the write
    // below puts one newline back.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const qsizetype header = lines.indexOf(QStringLiteral("[Default Applications]"));
    if (header < 0) {
        if (!lines.isEmpty())
            lines << QString();
        lines << QStringLiteral("[Default Applications]") << missing;
    } else {
        // end moves to the next section header or the end of the file, then back over blank lines,
        // so new entries join the section instead of following its separator. With header 0, one
        // entry, a blank line and a header at 3, end goes to 3 and back to 2, and the insertion
        // starts there.
        qsizetype end = header + 1;
        while (end < lines.size() && !lines[end].trimmed().startsWith(u'['))
            ++end;
        while (end > header + 1 && lines[end - 1].trimmed().isEmpty())
            --end;
        for (qsizetype i = 0; i < missing.size(); ++i)
            lines.insert(end + i, missing[i]);
    }
    return WriteIfDifferent(path, (lines.join(u'\n') + u'\n').toUtf8());
}

// An icon is optional: no picture, or one that cannot be decoded, still counts as success. Only a
// failed save gives false.
bool WriteIcon(const TFileTypeInfo& type)
{
    if (type.IconFile.isEmpty() || !QFileInfo(type.IconFile).isFile())
        return true;
    QImageReader reader(type.IconFile);
    QImage icon = reader.read();
    if (icon.isNull())
        return true;
    // The picture is fitted inside the square, not stretched: 96x48 becomes 48x24.
    icon = icon.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QString path = DataHome() + QStringLiteral("/icons/hicolor/48x48/mimetypes/") + IconName(type.MimeType) +
                         QStringLiteral(".png");
    // The result is not needed here, since save() fails when the folder is not there.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return icon.save(path, "PNG");
}

// Runs a desktop tool by argument list when it is installed; its absence is no failure.
void RunTool(const QString& tool, const QStringList& args)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    // Waits a minute at most; a tool still running then is killed as process is destroyed. The
    // exit status is not looked at.
    process.waitForFinished(60000);
}

} // namespace

// Two layers are applied, and their order matters: first the quoting of the Exec line, then the
// escapes of an entry value, which double the backslashes of the first. /a$b is quoted as "/a\$b"
// and stands in the file as "/a\\$b"; a backslash in the argument ends up as four.
QString DesktopExecArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return EscapeValue(quoted);
}

bool RegisterDesktopApplication(const TDesktopApplication& app)
{
    const QString data = DataHome();
    // Cuts the 8 characters of ".desktop", so "velmora.desktop" gives the package velmora.xml.
    const QString base = app.DesktopId.endsWith(QStringLiteral(".desktop")) ? app.DesktopId.chopped(8) : app.DesktopId;
    bool ok = true;

    bool mimeChanged = false;
    // The call stands before "&& ok" here and in the steps below, so each step runs even after an
    // earlier one failed.
    ok = WriteIfDifferent(data + QStringLiteral("/mime/packages/") + base + QStringLiteral(".xml"), MimePackage(app),
                          &mimeChanged) &&
         ok;
    for (const TFileTypeInfo& type : app.Types)
        ok = WriteIcon(type) && ok;
    bool entryChanged = false;
    ok = WriteIfDifferent(data + QStringLiteral("/applications/") + app.DesktopId, DesktopEntry(app), &entryChanged) &&
         ok;
    ok = SetDefaults(app) && ok;

    // Refresh the caches only when their sources changed or they were never built:
    // this runs at every start of the program.
    if (mimeChanged || !QFileInfo::exists(data + QStringLiteral("/mime/mime.cache")))
        RunTool(QStringLiteral("update-mime-database"), {data + QStringLiteral("/mime")});
    if (entryChanged || !QFileInfo::exists(data + QStringLiteral("/applications/mimeinfo.cache")))
        RunTool(QStringLiteral("update-desktop-database"), {data + QStringLiteral("/applications")});
    // Covers the written files only; RunTool() reports nothing back.
    return ok;
}
