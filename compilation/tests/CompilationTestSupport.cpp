/*
 * Builds what a compilation test runs on: generated audio, a redirected settings folder and a
 * burner component joined to a wizard. OwnSettings changes the environment on construction and
 * puts the old value back on destruction. The wizard holds a plain pointer to the burner, so both
 * places that drop the burner clear that pointer first.
 */
#include "compilation/tests/CompilationTestSupport.h"

#include "foundation/AnsiCodePage.h"
#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace compilationtest {

QString ScreenshotFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

QByteArray CdTone(int Sectors, int Seed)
{
    QByteArray b(Sectors * 2352, '\0');
    for (int i = 0; i < b.size(); i += 2) {
        // i / 4 numbers the stereo frame, so both channels get the same sample. Seed 1 climbs by 4
        // per frame before scaling and repeats after 50 frames, within -8000 to 7920.
        const int16_t v = int16_t(((i / 4) * (Seed + 3) % 200 - 100) * 80);
        b[i] = char(v & 0xFF);
        b[i + 1] = char((v >> 8) & 0xFF);
    }
    return b;
}

vdrive::AudioCdSpec TestAudioCd()
{
    vdrive::AudioCdSpec spec;
    spec.cdText = true;
    spec.albumTitle = "Album";
    spec.tracks.push_back({CdTone(40, 1), UnicodeToAnsi(QStringLiteral("Звезда/Ночь")), "P"});
    spec.tracks.push_back({CdTone(30, 2).left(30 * 2352 - 700), "", ""}); // odd length
    spec.tracks.push_back({CdTone(20, 3), "Op. 2. Live", ""});
    spec.tracks.push_back({CdTone(10, 4), "..", ""});
    return spec;
}

OwnSettings::OwnSettings() : FOld(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FFolder.Path()));
}

OwnSettings::~OwnSettings()
{
    qputenv("XDG_CONFIG_HOME", FOld);
}

WizardOnDrives::WizardOnDrives() = default;

WizardOnDrives::~WizardOnDrives()
{
    wizard.Burner = nullptr;
    burner.reset();
}

void WizardOnDrives::Start()
{
    wizard.Burner = nullptr;
    burner.reset();
    burner = std::make_unique<TDiscBurner>(&owner);
    // A failed ASSERT leaves only Start, with wizard.Burner still null, and the calling test runs
    // on.
    ASSERT_TRUE(burner->InitializeASPI(false, QString(), CommandLogPath()));
    ASSERT_TRUE(burner->SelectDevice(0));
    wizard.Burner = burner.get();
}

} // namespace compilationtest
