// The half of AppRegistry that talks to the desktop: the registration of the
// program's document types needs pictures (their icons) and so QtGui, which
// the rest of the settings unit does without.

#include "foundation/AppRegistry.h"

#include "foundation/ProgramFolder.h"
#include "foundation/ZelLocalization.h"
#include "platform/FileTypeRegistration.h"

#include <QCoreApplication>

bool RegisterFileTypes()
{
    TDesktopApplication app;
    app.DesktopId = QStringLiteral("velmora.desktop");
    app.Name = sProductName;
    app.Executable = QCoreApplication::applicationFilePath();
    app.Types = {
        {QString::fromLatin1(kProjectMimeType), QStringLiteral("*.vlp"), sProjectFileTypeName,
         ProgramPath + QStringLiteral("Data/Binary data.ico")},
        {QString::fromLatin1(kBackupMimeType), QStringLiteral("*.Holvane"), sBackupFileTypeName,
         ProgramPath + QStringLiteral("Data/Binary Holvane.ico")},
    };
    return RegisterDesktopApplication(app);
}
