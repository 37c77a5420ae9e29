/*
 * Builds the text under which errors are shown or logged. DescribeCurrentException() rethrows the
 * exception in hand to learn its type, and leaves naming a foreign one to ExceptionClassName().
 */
#include "platform/Exceptions.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

// FWhat is joined here so that what() can stay noexcept and return a pointer that lives as long as
// the object.
Exception::Exception(const QString& message, const QString& className)
    : FMessage(message), FClassName(className), FWhat((className + QStringLiteral(": ") + message).toStdString())
{
}

QString ExceptionClassName(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->ClassName();
    const char* mangled = typeid(e).name();
    int status = 0;
    // __cxa_demangle() allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
}

QString DescribeCurrentException()
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return QStringLiteral("no exception");
    try {
        // The outer try catches what the inner handlers throw while building their strings;
        // handlers of the same try would not.
        try {
            std::rethrow_exception(current);
        } catch (const Exception& e) {
            // Message() rather than what(), which already starts with the class name.
            return e.ClassName() + QStringLiteral(": ") + e.Message();
        } catch (const std::exception& e) {
            return ExceptionClassName(e) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
        }
    } catch (...) {
        // Something that is no std::exception, or no memory left to describe it.
    }
    return QStringLiteral("unknown exception");
}
