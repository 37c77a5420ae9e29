#pragma once

// Helpers of the compilation tests: a settings store of the test's own, a
// wizard with its burner component on virtual writers, an audio CD to rip.

#include "compilation/WizardBurnState.h"
#include "engine/dbeDiscBurner.h"
#include "engine/tests/DriveFixture.h"
#include "platform/VirtualAudioCd.h"
#include "platform/testing/CommandRecorder.h"
#include "platform/testing/TestSupport.h"

#include <QByteArray>
#include <QLocale>

#include <memory>
#include <ostream>

// Texts show as text in test failures.
inline void PrintTo(const QString& Text, std::ostream* Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

namespace compilationtest {

// The build's folder for screenshots a person looks at (never committed).
QString ScreenshotFolder();

// Sectors of CD audio holding a tone that differs by Seed.
QByteArray CdTone(int Sectors, int Seed);
// A pressed audio CD with Cyrillic CD-Text: "Звезда/Ночь" (40 sectors), an
// untitled track of odd length (30 sectors less 700 bytes), "Op. 2. Live"
// (20) and ".." (10).
vdrive::AudioCdSpec TestAudioCd();

// Points the settings store at a folder of this object's own, so that what
// one test stores is never seen by another.
class OwnSettings {
public:
    OwnSettings();
    ~OwnSettings();

private:
    testing_support::TempFolder FFolder;
    QByteArray FOld;
};

// Makes Locale the default for the lifetime of the object.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& Locale) { QLocale::setDefault(Locale); }
    ~DefaultLocale() { QLocale::setDefault(FOld); }

private:
    QLocale FOld;
};

// A wizard state whose burner component (with its hidden window) sees the
// virtual writers of the test's own drive folder. Add drives first, then
// call Start.
class WizardOnDrives {
public:
    WizardOnDrives();
    ~WizardOnDrives();

    vdrive::VirtualDrive AddDrive(const QString& Name,
                                  const vdrive::DriveConfig& Config = vdrive::DriveConfig::Writer())
    {
        return drives.Add(Name, Config);
    }
    // Makes the burner component (its command log in the test's folder) and selects drive 0.
    void Start();
    QString CommandLogPath() const { return tmp.File(QStringLiteral("voduz.log")); }

    drivetest::VirtualDrives drives;
    testing_support::TCommandRecorder recorder{drives.Root()}; // what the drives were sent
    testing_support::TempFolder tmp;
    QObject owner;
    std::unique_ptr<TDiscBurner> burner;
    TWizardBurnState wizard;
};

} // namespace compilationtest
