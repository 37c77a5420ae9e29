#pragma once

#include <QEvent>
#include <QObject>

// The engine's worker threads report to the main thread only by posting these
// messages to their component's hidden window (Device.hWNDFE), which turns
// them into the component's events there.
namespace EngineMessages {

constexpr int WM_USER = 0x0400;
constexpr int WM_ERASE_DONE = WM_USER + 101;     // 1125: LParam != 0 when the erase failed
constexpr int WM_WRITE_DONE = WM_USER + 102;     // 1126: LParam != 0 when the write failed
constexpr int WM_VERIFY_DONE = WM_USER + 103;    // 1127: WParam file index or -1 (final); LParam != 0 on mismatch
constexpr int WM_SMARTREFS_DONE = WM_USER + 104; // 1128: WParam ErrorNumber; LParam bytes saved (low 32 bits)

// One posted message, as the window procedure receives it.
class TEngineMessage final : public QEvent {
public:
    TEngineMessage(int msg, qint64 wParam, qint64 lParam) : QEvent(Type()), Msg(msg), WParam(wParam), LParam(lParam) {}

    static QEvent::Type Type();

    const int Msg;
    const qint64 WParam;
    const qint64 LParam;
};

// Posts msg to window from any thread; the window receives it as a
// TEngineMessage event on its own thread. A null window drops the message.
void PostEngineMessage(QObject* window, int msg, qint64 wParam, qint64 lParam);

// The message an event a window receives carries; null for any other event.
// Windows read their messages through it.
const TEngineMessage* Received(QEvent* e);

} // namespace EngineMessages
