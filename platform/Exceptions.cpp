#include "platform/Exceptions.h"

Exception::Exception(const QString& message, const QString& className)
    : FMessage(message), FClassName(className), FWhat((className + QStringLiteral(": ") + message).toStdString())
{
}
