// The backup agent's entry point.
#include "agent/Main.h"
#include "platform/RussianQt.h"

#include <QApplication>

int main(int argc, char** argv)
{
    UseRussianQt();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HLV"));
    QApplication::setOrganizationName(QStringLiteral("Zel Software"));
    return Main::RunAgent();
}
