#pragma once

#include <QString>

#include <exception>
#include <string>

// The error raised wherever the program raises rather than returns a flag. It
// carries the class name that callers show to the user or write to the log
// ("Exception", "EFOpenError", ...) beside the message.
class Exception : public std::exception {
public:
    explicit Exception(const QString& message, const QString& className = QStringLiteral("Exception"));

    const QString& Message() const noexcept { return FMessage; }
    const QString& ClassName() const noexcept { return FClassName; }
    const char* what() const noexcept override { return FWhat.c_str(); }

private:
    QString FMessage;
    QString FClassName;
    std::string FWhat;
};

// Stream and file errors, named as the file layer names them.
class EStreamError : public Exception {
public:
    explicit EStreamError(const QString& message, const QString& className = QStringLiteral("EStreamError"))
        : Exception(message, className)
    {
    }
};

class EFOpenError : public EStreamError {
public:
    explicit EFOpenError(const QString& message) : EStreamError(message, QStringLiteral("EFOpenError")) {}
};

class EFCreateError : public EStreamError {
public:
    explicit EFCreateError(const QString& message) : EStreamError(message, QStringLiteral("EFCreateError")) {}
};

class EReadError : public EStreamError {
public:
    explicit EReadError(const QString& message) : EStreamError(message, QStringLiteral("EReadError")) {}
};

class EWriteError : public EStreamError {
public:
    explicit EWriteError(const QString& message) : EStreamError(message, QStringLiteral("EWriteError")) {}
};

class EConvertError : public Exception {
public:
    explicit EConvertError(const QString& message) : Exception(message, QStringLiteral("EConvertError")) {}
};

// The class name an exception is shown under: the one ours carry, the C++ type
// of any other.
QString ExceptionClassName(const std::exception& e);

// The exception now being handled as one line, "<class name>: <message>"
// ("unknown exception" for a throw of something that is no std::exception).
// Meant for a catch block; outside one it answers "no exception". Never raises.
QString DescribeCurrentException();
