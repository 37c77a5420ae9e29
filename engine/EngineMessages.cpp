/*
 * Carries engine messages to a window's thread as Qt events, marked before posting and taken on
 * receipt.
 */
#include "engine/EngineMessages.h"

#include "engine/SharedFields.h"

#include <QCoreApplication>

namespace EngineMessages {

QEvent::Type TEngineMessage::Type()
{
    // Registered once, even when threads race here; a second number would make Received miss
    // messages.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void PostEngineMessage(QObject* window, int msg, qint64 wParam, qint64 lParam)
{
    if (window == nullptr)
        return;
    auto* message = new TEngineMessage(msg, wParam, lParam);
    // Must precede postEvent: once queued, the event may already be handled and deleted by the
    // window's thread.
    MarkHandover(message);
    QCoreApplication::postEvent(window, message);
}

const TEngineMessage* Received(QEvent* e)
{
    TakeHandover(e);
    return e->type() == TEngineMessage::Type() ? static_cast<const TEngineMessage*>(e) : nullptr;
}

} // namespace EngineMessages
