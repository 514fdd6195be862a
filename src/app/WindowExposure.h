#pragma once
// WindowExposure: tells the RepaintClock whether a top-level window can be seen. It can when it is
// visible, not minimized and exposed (the display server says some of it is on screen: a window
// fully covered by others, or on another desktop, is not). Watched through the widget's show, hide
// and window-state events and its native window's expose events; on leaving, the clock is told the
// window is seen again, so nothing stays held back.
//
// Main thread only: no lock. At most one at a time (the clock has one switch).

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace kelvaton {

class WindowExposure : public QObject {
    Q_OBJECT
public:
    // Watches window (a top-level widget), which must outlive this.
    explicit WindowExposure(QWidget& window);
    ~WindowExposure() override;
    WindowExposure(const WindowExposure&) = delete;
    WindowExposure& operator=(const WindowExposure&) = delete;

    // Whether the window can be seen now.
    bool Seen() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();

    QWidget& Window;
    QPointer<QWindow> Native; // the native window whose expose events are watched, once made
};

} // namespace kelvaton
