#include "foundation/AppRegistry.h"

#include "foundation/AnsiCodePage.h"
#include "foundation/ProgramFolder.h"
#include "foundation/UserFolders.h"
#include "foundation/ZelLocalization.h"
#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>

bool DebugLogEnabled = false;

QString AppRegistryKeyPath()
{
    return QStringLiteral("\\Software\\") + sCompanyFolderName + u'\\' + sProductFolderName;
}

bool OpenAppRegistryKey(TRegistry* registry)
{
    if (!registry)
        return false;
    try {
        return registry->OpenKey(AppRegistryKeyPath(), true);
    } catch (const std::exception&) {
        // The caller learns it from the result.
        LogSwallowed("OpenAppRegistryKey");
        return false;
    }
}

QString GetLogFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).trimmed();
    if (data.isEmpty())
        throw Exception(sAppDataPathError);
    const QString folder = data + u'/' + sCompanyFolderName + u'/' + sProductFolderName + u'/';
    if (!QDir().mkpath(folder))
        return {};
    return folder;
}

QString FormatLogDate(const QDate& date)
{
    return QStringLiteral("%1.%2.%3").arg(date.day()).arg(date.month()).arg(date.year());
}

void WriteDebugLog(const QString& text)
{
    if (!DebugLogEnabled)
        return;
    // A log line must never stop the burn it describes: every failure is dropped.
    try {
        const QString folder = GetLogFolder();
        if (folder.isEmpty())
            return;
        const QDateTime now = QDateTime::currentDateTime();
        QFile file(folder + QStringLiteral("_log_") + FormatLogDate(now.date()) + QStringLiteral(".txt"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QLocale locale;
        const QString line = locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                             locale.toString(now.time(), QLocale::LongFormat) + QStringLiteral("_:") + text + u'\n';
        file.write(UnicodeToAnsi(line));
    } catch (...) {
        // Nothing to tell: the log is where failures would be told.
    }
}

void LogSwallowed(const char* Where)
{
    if (!DebugLogEnabled)
        return;
    try {
        WriteDebugLog(QStringLiteral("Swallowed in ") + QString::fromUtf8(Where) + QStringLiteral(": ") +
                      DescribeCurrentException());
    } catch (...) {
        // Building the line ran out of memory; the error it was about is dropped as its caller chose.
    }
}
