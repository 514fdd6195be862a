#pragma once
// WindowExposure: tells the RepaintClock whether a top-level window can be seen. It can when it is
// visible, not minimized, exposed (mapped, as Qt reports it) and not fully covered by other
// windows. Watched through the widget's show, hide and window-state events, its native window's
// expose events and, on X11, the display server's visibility reports (Qt asks for none and keeps a
// covered window exposed, so this asks for them itself and reads them as native events). On
// leaving, the clock is told the window is seen again, so nothing stays held back.
//
// While the window is covered or minimized nothing of it is painted, the labels and sliders the
// timer and the player's reports move included: Qt would still paint a covered window and send
// every picture to the display server. Seen again, it is painted whole once, with what it holds.
//
// Main thread only: no lock. At most one at a time (the clock has one switch).

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace kelvaton {

class WindowExposure : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Watches window (a top-level widget), which must outlive this.
    explicit WindowExposure(QWidget& window);
    ~WindowExposure() override;
    WindowExposure(const WindowExposure&) = delete;
    WindowExposure& operator=(const WindowExposure&) = delete;

    // Whether the window can be seen now.
    bool Seen() const;

    // The display server's events as Qt hands them on ("xcb_generic_event_t"): a visibility report
    // on the window tells whether it is fully covered; an unmap ends that (a window mapped again is
    // reported afresh).
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    // The window became seen, or stopped being seen.
    void SeenChanged(bool seen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();
    // Asks the display server for the native window's visibility reports (X11 only).
    void WatchVisibility();

    QWidget& Window;
    QPointer<QWindow> Native; // the native window whose expose events are watched, once made
    bool Covered = false;     // the display server said the native window is fully obscured
    bool LastSeen = true;     // what the clock was last told
};

} // namespace kelvaton
