// The backup agent's entry point.
#include "agent/Main.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HLV"));
    QApplication::setOrganizationName(QStringLiteral("Zel Software"));
    return Main::RunAgent();
}
