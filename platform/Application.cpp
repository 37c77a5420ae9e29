/*
 * Guards event delivery: notify catches what a handler throws, Describe turns it into a name and a
 * message, and Report passes that to OnException or to the log.
 */
#include "platform/Application.h"

#include "platform/Exceptions.h"

#include <QDebug>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TApplication* TApplication::Instance()
{
    return dynamic_cast<TApplication*>(QCoreApplication::instance());
}

TApplication::TExceptionInfo TApplication::Describe(const std::exception* e)
{
    // Null comes from the catch-all branch, where the thrown object has no known type.
    if (!e)
        return {QStringLiteral("Exception"), QStringLiteral("Unknown exception")};
    if (const auto* own = dynamic_cast<const Exception*>(e))
        return {own->ClassName(), own->Message()};
    return {ExceptionClassName(*e), QString::fromLocal8Bit(e->what())};
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Report(Describe(&e));
    } catch (...) {
        Report(Describe(nullptr));
    }
    // The event counts as not handled, since its handler did not finish.
    return false;
}

void TApplication::Report(const TExceptionInfo& info)
{
    // The report is a window with its own events; a fault inside it must not
    // open a report about the report.
    if (FReporting || !OnException) {
        qWarning().noquote() << "Exception" << info.ClassName << info.Message;
        return;
    }
    FReporting = true;
    // Nothing may escape here, or FReporting would stay set and later reports would reach only the
    // log.
    try {
        OnException(info);
    } catch (...) {
        qWarning().noquote() << "Exception while reporting" << info.ClassName << info.Message;
    }
    FReporting = false;
}
