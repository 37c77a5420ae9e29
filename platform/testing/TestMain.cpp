// The one main() of every test program: a headless application object so that
// code using events, timers, fonts and pictures behaves as in the program.
//
// Every test process gets a home and XDG folders of its own, so that no test
// touches the real user's settings or data and tests cannot see each other's.
//
// Built twice: with VELMORA_TEST_CORE for the libraries without QtGui (a
// QCoreApplication), without it for the others, which get the program's own
// application object, so that exceptions escaping an event handler reach the
// handler the program installs.
#ifdef VELMORA_TEST_CORE
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#else
#include "platform/Application.h"
using TestApplication = TApplication;
#endif
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/velmora-test-home-XXXXXX"));
    if (home.isValid()) {
        const QByteArray h = QFile::encodeName(home.path());
        qputenv("HOME", h);
        qputenv("XDG_DATA_HOME", h + "/.local/share");
        qputenv("XDG_CONFIG_HOME", h + "/.config");
        qputenv("XDG_CACHE_HOME", h + "/.cache");
        qputenv("XDG_RUNTIME_DIR", h + "/run");
        QDir().mkpath(QString::fromLocal8Bit(h + "/run"));
        QFile::setPermissions(QString::fromLocal8Bit(h + "/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("Velmora"));
    TestApplication::setOrganizationName(QStringLiteral("Zel Software"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
