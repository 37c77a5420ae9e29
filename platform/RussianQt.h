#pragma once

// Qt's own texts and formats in Russian, as the rest of the program speaks:
// the labels and buttons of the file dialogs and message boxes, the column
// names and type names of Qt's file views, dates and sizes written with the
// default locale. (Qt's file model writes sizes and dates in the system's
// formats: FileViewTexts.h puts the program's in their place.)

class QTranslator;

// Called by each program's main() before its application object is made;
// Qt's translation is installed as soon as the application object exists
// (InstallRussianQtTexts).
void UseRussianQt();

// Qt's Russian translation (Debian's qt6-translations-l10n) installed on the
// running application, and Russian as the default locale for dates and
// sizes. The translator belongs to the application; nullptr when there is no
// application object or the translation is missing on this system (Qt then
// speaks English, the rest of the program is unchanged).
QTranslator* InstallRussianQtTexts();
