#pragma once
// ClockTimer: a periodic timer that rides the window's RepaintClock instead of keeping a system
// timer of its own. Its period is kept as seen by the user (every interval() ms, counted in clock
// ticks), but it fires on a tick the repaint work wakes the main thread for anyway, so it adds no
// wake-up of its own. The interval should be a multiple of the repaint period (50 ms) for that:
// another interval makes the shared clock tick faster for everyone.
//
// The subset of QTimer the window uses (start, stop, isActive, interval, timeout). Main thread
// only: no lock.

#include <QObject>

namespace kelvaton {

class ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit ClockTimer(QObject* parent = nullptr);
    ~ClockTimer() override;

    void setInterval(int ms); // takes effect at once when running
    int interval() const { return Interval; }
    // Starts, or restarts counting from now; the first timeout comes interval() ms later.
    void start();
    void stop();
    bool isActive() const { return ClockKey != 0; }

Q_SIGNALS:
    void timeout();

private:
    int Interval = 0;
    int ClockKey = 0; // the subscription to RepaintClock while running; 0 when stopped
};

} // namespace kelvaton
