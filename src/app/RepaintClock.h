#pragma once
// RepaintClock: the one timer behind every periodic piece of the window's work: the scopes and the
// level bars, the 200 ms timer and the desktop-bus announcer (ClockTimer), and what the stream hands
// to the main thread (RepaintPoster). Each subscriber gives its own period; on every tick of the
// shared timer the subscribers whose period has elapsed are called one after another, so the main
// thread wakes once for all of them and the widgets they mark for repainting reach the screen in one
// flush. Separate timers would wake the program, and redraw the window, once for each of them.
//
// The shared timer runs at the greatest common divisor of the subscribed periods, and only while
// there is a subscriber.
//
// While the window cannot be seen (minimized, hidden or fully covered; WindowExposure tells), each
// subscriber runs on its hidden period instead: painting stops (0), what still matters off screen
// goes on (KeepPeriod, or a slower period of its own). With nothing left the timer stops, so a
// hidden window costs the main thread no wake-up for painting. When the window can be seen again,
// every subscriber whose period changed is called at once, so the first picture shows the present.
// Main thread only: no lock.

#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <vector>

namespace kelvaton {

class RepaintClock : public QObject {
    Q_OBJECT
public:
    using TTick = std::function<void()>;

    // The clock of the running application (made on first use, a child of the application object).
    static RepaintClock& Instance();

    // A hidden period: the same as while the window is seen.
    static constexpr int KeepPeriod = -1;

    // Calls tick every periodMs milliseconds (at least 1) from now on; while the window is hidden,
    // every hiddenPeriodMs instead (0: not at all). Returns the subscription's key for Change and
    // Unsubscribe.
    int Subscribe(int periodMs, TTick tick, int hiddenPeriodMs = KeepPeriod);
    // Changes the period used while the window is seen.
    void Change(int key, int periodMs);
    void Unsubscribe(int key);

    // Whether the window can be seen (true until told otherwise).
    bool WindowShown() const { return Shown; }
    void SetWindowShown(bool shown);

    // The shared timer's period in ms (0 when it is stopped).
    int BasePeriod() const;

private:
    explicit RepaintClock(QObject* parent);
    void Retime();
    void Tick();

    struct Subscriber {
        int Period;
        int HiddenPeriod; // KeepPeriod, 0 (not called while hidden) or a period in ms
        int Elapsed;
        TTick Call;
        // The period in force (0: not called now).
        int Now(bool shown) const { return shown || HiddenPeriod == KeepPeriod ? Period : HiddenPeriod; }
    };
    // Calls each of keys that is still subscribed, in order.
    void Call(const std::vector<int>& keys);
    std::map<int, Subscriber> Subscribers;
    int NextKey = 1;
    bool Shown = true;
    QTimer Timer;
};

} // namespace kelvaton
