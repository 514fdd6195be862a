/*
 * Drives all subscribers from a single QTimer. Subscribe, Change and Unsubscribe edit the map and
 * then call Retime, which fits the timer to the periods left; Tick adds the timer's interval to
 * each Elapsed and calls those that are due.
 */
#include "app/RepaintClock.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <numeric>
#include <vector>

namespace kelvaton {

RepaintClock& RepaintClock::Instance() {
    // Becomes null when the application object deletes the clock, so no dangling pointer is left
    // behind.
    static QPointer<RepaintClock> clock;
    if (!clock)
        clock = new RepaintClock(QCoreApplication::instance());
    return *clock;
}

RepaintClock::RepaintClock(QObject* parent) : QObject(parent) {
    connect(&Timer, &QTimer::timeout, this, &RepaintClock::Tick);
}

int RepaintClock::Subscribe(int periodMs, TTick tick) {
    const int key = NextKey++;
    Subscribers.emplace(key, Subscriber{std::max(1, periodMs), 0, std::move(tick)});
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

int RepaintClock::BasePeriod() const {
    return Timer.isActive() ? Timer.interval() : 0;
}

void RepaintClock::Retime() {
    int base = 0;
    // gcd(0, p) is p, so 0 remains only without subscribers. Periods of 50, 100 and 200 give 50,
    // and the 100 one is due on every second tick.
    for (const auto& [key, s] : Subscribers)
        base = std::gcd(base, s.Period);
    if (base == 0) {
        Timer.stop();
        return;
    }
    // Starting a running timer begins its interval anew, so an unchanged base leaves it alone.
    if (!Timer.isActive() || Timer.interval() != base)
        Timer.start(base);
}

void RepaintClock::Tick() {
    const int base = Timer.interval();
    // A subscriber may unsubscribe itself or another one from its call: collect the due keys first
    // and look each one up again before calling it.
    std::vector<int> due;
    for (auto& [key, s] : Subscribers) {
        s.Elapsed += base;
        if (s.Elapsed >= s.Period) {
            s.Elapsed = 0;
            due.push_back(key);
        }
    }
    for (const int key : due) {
        const auto it = Subscribers.find(key);
        if (it == Subscribers.end())
            continue;
        const TTick call = it->second.Call; // survives the subscriber leaving during the call
        call();
    }
}

} // namespace kelvaton
