/*
 * Finds the user's folders through QStandardPaths and builds paths inside the program's own data
 * folder. GetAppDataSubFolder starts from GetAppDataFolder, makes each level with
 * MakeFolderOrThrow and finally seeds a shipped file. The video and music getters share
 * SpecialFolder, which ignores a failed mkpath instead of raising.
 */
#include "foundation/UserFolders.h"

#include "foundation/ProgramFolder.h"
#include "foundation/ZelLocalization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QString WithSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

void MakeFolderOrThrow(const QString& folder)
{
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        throw EAppDataFolderError(sFolderCreateError + QDir::toNativeSeparators(folder));
}

QString SpecialFolder(QStandardPaths::StandardLocation location)
{
    QString folder = QStandardPaths::writableLocation(location);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    return WithSlash(folder);
}

} // namespace

QString GetAppDataFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.trimmed().isEmpty())
        return {};
    QDir().mkpath(folder);
    return WithSlash(folder);
}

QString GetAppDataSubFolder(const QString& relPath)
{
    const QString data = GetAppDataFolder();
    if (data.isEmpty())
        throw EAppDataFolderError(sAppDataPathError);
    QString path = data + sCompanyFolderName;
    MakeFolderOrThrow(path);
    path += u'/' + sProductFolderName;
    MakeFolderOrThrow(path);

    QString rest = relPath;
    rest.replace(u'\\', u'/');
    while (rest.startsWith(u'/'))
        rest.remove(0, 1);
    // Kept whole because the loop below eats rest, while the lookup in the program folder needs
    // the full relative path.
    const QString relative = rest;
    qsizetype slash;
    // "BURNER_LOG/voduz.log" makes BURNER_LOG and leaves "voduz.log" to be appended unmade;
    // "TempAudio/" leaves nothing, so path keeps its trailing slash.
    while ((slash = rest.indexOf(u'/')) >= 0) {
        path += u'/' + rest.left(slash + 1);
        rest.remove(0, slash + 1);
        MakeFolderOrThrow(path);
    }
    if (!rest.isEmpty())
        path += u'/' + rest;

    // Each level is added with a slash on both sides, so the next part would otherwise follow a
    // double slash.
    static const QRegularExpression runsOfSlashes(QStringLiteral("/{2,}"));
    path.replace(runsOfSlashes, QStringLiteral("/"));

    // First use: seed the user's copy from the one shipped with the program.
    if (!relative.isEmpty() && !ProgramPath.isEmpty()) {
        const QFileInfo shipped(ProgramPath + relative);
        if (shipped.isFile() && !QFileInfo::exists(path))
            QFile::copy(shipped.filePath(), path);
    }
    return path;
}

void DeleteFolderTree(const QString& path)
{
    const QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Tested before isDir, which looks through a link: recursing there would empty the link's
        // target.
        if (entry.isSymLink()) {
            QFile::remove(entry.filePath());
        } else if (entry.isDir()) {
            DeleteFolderTree(entry.filePath());
        } else if (entry.permissions() & QFile::WriteOwner) {
            QFile::remove(entry.filePath());
        }
    }
    // rmdir removes only an empty folder, so one kept file also keeps every folder above it.
    QDir().rmdir(path);
}

QString GetMyVideoFolder()
{
    return SpecialFolder(QStandardPaths::MoviesLocation);
}

QString GetMyMusicFolder()
{
    return SpecialFolder(QStandardPaths::MusicLocation);
}
