/*
 * Sets ProgramPath while the program loads; the constant that triggers it must stay below
 * ProgramPath, since statics of one file initialise in order.
 */
#include "foundation/ProgramFolder.h"

#include <QFileInfo>

QString ProgramPath;

void InitProgramPath()
{
    // /proc/self/exe works before any application object exists.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    QString folder = QFileInfo(exe.symLinkTarget()).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    ProgramPath = folder;
}

namespace {
const bool programPathReady = (InitProgramPath(), true);
}
