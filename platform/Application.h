#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

// The program's application object. An exception that leaves an event
// handler (a click, a timer, a paint) is caught here instead of ending the
// process: OnException is told, and the event loop carries on.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    // What an escaped exception is reported as: its class name as the program
    // names it (ours carry one; others by their C++ type) and its message.
    struct TExceptionInfo {
        QString ClassName;
        QString Message;
    };
    static TExceptionInfo Describe(const std::exception* e);

    // Told of every exception that leaves an event handler; none set: the
    // exception is written to the error output.
    std::function<void(const TExceptionInfo&)> OnException;

    bool notify(QObject* receiver, QEvent* event) override;

    // The running TApplication, or nullptr when the application object is
    // another kind (or none).
    static TApplication* Instance();

private:
    void Report(const TExceptionInfo& info);
    bool FReporting = false;
};
