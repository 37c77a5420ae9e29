#include "shell/ProgramEntry.h"

#include "foundation/ZelLocalization.h"
#include "platform/Application.h"
#include "shell/Main.h"
#include "shell/SingleInstance.h"
#include "shell/WebGet.h"
#include "shell/WizardHosting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

QString HandOverText(const QString& Argument, const QString& WorkingFolder)
{
    // The first instance runs in another folder: a relative path would name
    // another file there, or none.
    return QStringLiteral("STARTPROJ:::") + QDir::cleanPath(QDir(WorkingFolder).absoluteFilePath(Argument));
}

void ConnectInstance(TSingleInstance& Instance, TMainForm& Form)
{
    Instance.OnActivate = [&Form] { Form.RestoreAndRaise(); };
    Instance.OnCopyData = [&Form](quint32 tag, const QByteArray& data) { Form.WMCopyData(tag, data); };
}

int ProgramEntry(int argc, char** argv, void (*BeforeWindow)())
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    TSingleInstance instance;
    // A lock file that cannot be made at all is no other instance: start.
    if (!instance.TryLock() && instance.HeldByAnother()) {
        // A second start: nothing of its own is shown.
        QCoreApplication app(argc, argv);
        const QString first = arguments.value(0);
        const QString text = first.isEmpty() ? QString() : HandOverText(first, QDir::currentPath());
        if (!instance.HandOver(text) && !text.isEmpty())
            QTextStream(stderr) << QStringLiteral("Велмора: запущенная программа не ответила, файл не передан: ")
                                << first << Qt::endl;
        return 0;
    }

    TApplication app(argc, argv);
    QCoreApplication::setOrganizationName(sCompanyFolderName);
    QCoreApplication::setApplicationName(sProductFolderName);
    // A mirror of the news and update files (tests serve them on this machine).
    const QString site = qEnvironmentVariable("VELMORA_DOWNLOAD_SITE");
    if (!site.isEmpty() && !SetDownloadSite(site))
        QTextStream(stderr) << "VELMORA_DOWNLOAD_SITE ignored: neither https nor a local http address" << Qt::endl;
    if (BeforeWindow)
        BeforeWindow();

    TMainForm form(arguments);
    TWizardHosting hosting(form);
    form.SetWizardFrame(&hosting);
    app.OnException = [&form](const TApplication::TExceptionInfo& e) { form.ApplicationEventsException(e); };
    ConnectInstance(instance, form);
    if (!instance.Listen())
        QTextStream(stderr) << "Velmora: a second start cannot reach this one: " << instance.ServerPath() << Qt::endl;
    form.show();
    const int result = app.exec();
    app.OnException = nullptr;
    return result;
}
