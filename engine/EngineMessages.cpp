#include "engine/EngineMessages.h"

#include <QCoreApplication>

namespace EngineMessages {

QEvent::Type TEngineMessage::Type()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void PostEngineMessage(QObject* window, int msg, qint64 wParam, qint64 lParam)
{
    if (window != nullptr)
        QCoreApplication::postEvent(window, new TEngineMessage(msg, wParam, lParam));
}

} // namespace EngineMessages
