#include "app/WindowExposure.h"

#include "app/RepaintClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace kelvaton {

WindowExposure::WindowExposure(QWidget& window) : QObject(&window), Window(window) {
    Window.installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    Update();
}

WindowExposure::~WindowExposure() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
    Window.removeEventFilter(this);
    if (Native)
        Native->removeEventFilter(this);
    Window.setUpdatesEnabled(true);
    RepaintClock::Instance().SetWindowShown(true);
}

bool WindowExposure::Seen() const {
    return Window.isVisible() && !Window.isMinimized() && Native && Native->isExposed() && !Covered;
}

bool WindowExposure::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::Expose:
        // The filter runs before the window handles the event, so an expose that brings the window
        // back finds the held-back repaints already marked and paints them in the same pass.
        Update();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool WindowExposure::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !Native)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event another client sent.
    switch (event->response_type & 0x7f) {
    case XCB_VISIBILITY_NOTIFY: {
        const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
        if (visibility->window != Native->winId())
            return false;
        Covered = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
        Update();
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* unmap = static_cast<const xcb_unmap_notify_event_t*>(message);
        if (unmap->window != Native->winId())
            return false;
        Covered = false;
        Update();
        break;
    }
    default:
        break;
    }
    return false; // Qt handles the event as well
}

void WindowExposure::Update() {
    // The native window is made when the widget is first shown (and again if it is re-created).
    if (QWindow* native = Window.windowHandle(); native != Native) {
        if (Native)
            Native->removeEventFilter(this);
        Native = native;
        Covered = false;
        if (Native) {
            Native->installEventFilter(this);
            WatchVisibility();
        }
    }
    const bool seen = Seen();
    // A window nobody sees takes no repaints, so none is painted: Qt would still paint a covered
    // window (it counts as exposed) and a minimized one on some platforms. Updates are re-enabled
    // before the clock calls its subscribers, so the repaints they mark for the present are kept.
    Window.setUpdatesEnabled(seen || !Window.isVisible());
    RepaintClock::Instance().SetWindowShown(seen);
    if (seen != LastSeen) {
        // Seen again: everything is painted with the present, whether or not the window system
        // sends an expose for it (being uncovered, a window gets one only for what was hidden).
        if (seen)
            for (QWidget* w : Window.findChildren<QWidget*>())
                w->update();
        LastSeen = seen;
        Q_EMIT SeenChanged(seen);
    }
}

void WindowExposure::WatchVisibility() {
    // Only the xcb platform has the X connection its windows live on (the offscreen one may answer
    // the same interface with none).
    if (QGuiApplication::platformName() != "xcb")
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto window = static_cast<xcb_window_t>(Native->winId());
    // Event masks are per client: add to the one Qt chose for its window, keeping everything in it.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (!attributes)
        return; // the window is already gone: nothing to watch
    const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}

} // namespace kelvaton
