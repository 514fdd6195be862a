/*
 * Drives a map of periodic callbacks from a single QTimer. Changes to the map or to the window's
 * visibility go through Retime, which sets the timer to a common base period or stops it. On a
 * timeout, Tick adds that base to the subscribers' elapsed times and hands the due keys to Call,
 * which looks them up again before calling.
 */
#include "app/RepaintClock.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <numeric>

namespace kelvaton {

RepaintClock& RepaintClock::Instance() {
    // The QPointer turns null when the application object deletes its child, so no dangling clock
    // is returned.
    static QPointer<RepaintClock> clock;
    if (!clock)
        clock = new RepaintClock(QCoreApplication::instance());
    return *clock;
}

RepaintClock::RepaintClock(QObject* parent) : QObject(parent) {
    connect(&Timer, &QTimer::timeout, this, &RepaintClock::Tick);
}

int RepaintClock::Subscribe(int periodMs, TTick tick, int hiddenPeriodMs) {
    const int key = NextKey++;
    // Any negative value except KeepPeriod becomes 0: -5 means not called while hidden.
    const int hidden = hiddenPeriodMs == KeepPeriod ? KeepPeriod : std::max(0, hiddenPeriodMs);
    Subscribers.emplace(key, Subscriber{std::max(1, periodMs), hidden, 0, std::move(tick)});
    Retime();
    return key;
}

void RepaintClock::Change(int key, int periodMs) {
    const auto it = Subscribers.find(key);
    if (it == Subscribers.end())
        return;
    it->second.Period = std::max(1, periodMs);
    it->second.Elapsed = 0;
    Retime();
}

void RepaintClock::Unsubscribe(int key) {
    Subscribers.erase(key);
    Retime();
}

void RepaintClock::SetWindowShown(bool shown) {
    if (shown == Shown)
        return;
    Shown = shown;
    std::vector<int> changed;
    for (auto& [key, s] : Subscribers)
        if (s.Now(true) != s.Now(false)) {
            s.Elapsed = 0;
            changed.push_back(key);
        }
    Retime();
    // What was held back while hidden reaches the screen with the window's first paint.
    if (shown)
        Call(changed);
}

int RepaintClock::BasePeriod() const {
    return Timer.isActive() ? Timer.interval() : 0;
}

void RepaintClock::Retime() {
    int base = 0;
    for (const auto& [key, s] : Subscribers)
        base = std::gcd(base, s.Now(Shown));
    if (base == 0) {
        Timer.stop();
        return;
    }
    // Restarting an unchanged timer would begin its interval anew and delay the tick for everyone.
    if (!Timer.isActive() || Timer.interval() != base)
        Timer.start(base);
}

void RepaintClock::Tick() {
    const int base = Timer.interval();
    // A subscriber may unsubscribe itself or another one from its call: collect the due keys first
    // and look each one up again before calling it.
    std::vector<int> due;
    for (auto& [key, s] : Subscribers) {
        const int period = s.Now(Shown);
        if (period == 0)
            continue;
        s.Elapsed += base;
        // The sum can overshoot after the base changes: with 100 and 40 the base is 20; if the 40
        // leaves after one tick, the base becomes 100 and the sum 120.
        if (s.Elapsed >= period) {
            s.Elapsed = 0;
            due.push_back(key);
        }
    }
    Call(due);
}

void RepaintClock::Call(const std::vector<int>& keys) {
    for (const int key : keys) {
        const auto it = Subscribers.find(key);
        if (it == Subscribers.end())
            continue;
        const TTick call = it->second.Call; // survives the subscriber leaving during the call
        call();
    }
}

} // namespace kelvaton
