#pragma once

#include "platform/Registry.h"

#include <QDate>
#include <QString>

// The program's settings key, the registration of its two document types with
// the desktop, and the daily debug log.

// The key every setting of Velmora and HLV lives under.
QString AppRegistryKeyPath();

// Opens "\Software\Zel Software\Velmora" in registry, making it when missing.
// False for a null registry and when the key cannot be opened; never raises.
// The caller owns the registry object and reads and writes its values.
bool OpenAppRegistryKey(TRegistry* registry);

// Makes "*.vlp" project files and "*.Holvane" backup archives open with this
// executable: a shared-mime-info package, the desktop entry "velmora.desktop"
// and the user's default application for both types (left alone when the user
// has chosen another one), all below the user's XDG data and config folders.
// Meant to run at every start: a moved installation takes the association over.
// True when every file was written.
bool RegisterFileTypes();

// The two document types.
inline const char* const kProjectMimeType = "application/x-velmora-project";
inline const char* const kBackupMimeType = "application/x-velmora-holvane";

// The debug log is off and nothing switches it on but a developer's build or a test.
extern bool DebugLogEnabled;

// With the log on, appends "<date> <time>_:<text>" to the day's log file
// "<GetLogFolder>_log_<FormatLogDate(today)>.txt" (Windows-1251 text). With it
// off, touches nothing. Never raises.
void WriteDebugLog(const QString& text);

// For a catch block that drops an error on purpose (a paint that shows nothing,
// a best-effort cache, a destructor's cleanup): with the log on, writes
// "Swallowed in <Where>: <class name>: <message>" of the exception being
// handled, so a dropped error can still be found. Never raises.
void LogSwallowed(const char* Where);

// "<data>/Zel Software/Velmora/", made when missing; empty when it cannot be
// made. Raises Exception with sAppDataPathError when the system names no data folder.
QString GetLogFolder();

// "5.3.2015" for 5 March 2015: no leading zeros.
QString FormatLogDate(const QDate& date);
