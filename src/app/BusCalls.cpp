/*
 * Queues handlers for the event loop, and brings the window forward.
 */
#include "app/BusCalls.h"

#include "app/Unit1.h"

namespace kelvaton {

void RunLater(QObject* context, TForm1& form, std::function<void()> action, std::function<void()> after) {
    QMetaObject::invokeMethod(
        context,
        [&form, action = std::move(action), after = std::move(after)] {
            form.Guard(action);
            if (after)
                after();
        },
        Qt::QueuedConnection);
}

void RaiseWindow(TForm1& form) {
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    form.setWindowState((form.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    form.show();
    form.raise();
    form.activateWindow();
}

} // namespace kelvaton
