#include "compilation/tests/CompilationTestSupport.h"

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
    ASSERT_TRUE(burner->InitializeASPI(false, QString(), CommandLogPath()));
    ASSERT_TRUE(burner->SelectDevice(0));
    wizard.Burner = burner.get();
}

} // namespace compilationtest
