#include "app/WindowExposure.h"

#include "app/RepaintClock.h"

#include <QEvent>

namespace kelvaton {

WindowExposure::WindowExposure(QWidget& window) : QObject(&window), Window(window) {
    Window.installEventFilter(this);
    Update();
}

WindowExposure::~WindowExposure() {
    Window.removeEventFilter(this);
    if (Native)
        Native->removeEventFilter(this);
    RepaintClock::Instance().SetWindowShown(true);
}

bool WindowExposure::Seen() const {
    return Window.isVisible() && !Window.isMinimized() && Native && Native->isExposed();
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

void WindowExposure::Update() {
    // The native window is made when the widget is first shown (and again if it is re-created).
    if (QWindow* native = Window.windowHandle(); native != Native) {
        if (Native)
            Native->removeEventFilter(this);
        Native = native;
        if (Native)
            Native->installEventFilter(this);
    }
    RepaintClock::Instance().SetWindowShown(Seen());
}

} // namespace kelvaton
