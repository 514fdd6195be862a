#pragma once
// RepaintClock: the one timer behind every periodic piece of the window's work: the scopes and the
// level bars, the 200 ms timer and the desktop-bus announcer (ClockTimer), and what the stream hands
// to the main thread (RepaintPoster). Each subscriber gives its own period; on every tick of the
// shared timer the subscribers whose period has elapsed are called one after another, so the main
// thread wakes once for all of them and the widgets they mark for repainting reach the screen in one
// flush. Separate timers would wake the program, and redraw the window, once for each of them.
//
// The shared timer runs at the greatest common divisor of the subscribed periods, and only while
// there is a subscriber. Main thread only: no lock.

#include <QObject>
#include <QTimer>

#include <functional>
#include <map>

namespace kelvaton {

class RepaintClock : public QObject {
    Q_OBJECT
public:
    using TTick = std::function<void()>;

    // The clock of the running application (made on first use, a child of the application object).
    static RepaintClock& Instance();

    // Calls tick every periodMs milliseconds (at least 1) from now on; returns the subscription's
    // key for Change and Unsubscribe.
    int Subscribe(int periodMs, TTick tick);
    void Change(int key, int periodMs);
    void Unsubscribe(int key);

    // The shared timer's period in ms (0 when nothing is subscribed).
    int BasePeriod() const;

private:
    explicit RepaintClock(QObject* parent);
    void Retime();
    void Tick();

    struct Subscriber {
        int Period;
        int Elapsed;
        TTick Call;
    };
    std::map<int, Subscriber> Subscribers;
    int NextKey = 1;
    QTimer Timer;
};

} // namespace kelvaton
