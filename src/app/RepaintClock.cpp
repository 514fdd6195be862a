#include "app/TRepaintClock.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <numeric>
#include <vector>

namespace kelvaton {

TRepaintClock& TRepaintClock::Instance() {
    static QPointer<TRepaintClock> clock;
    if (!clock)
        clock = new TRepaintClock(QCoreApplication::instance());
    return *clock;
}

TRepaintClock::TRepaintClock(QObject* parent) : QObject(parent) {
    connect(&Timer, &QTimer::timeout, this, &TRepaintClock::Tick);
}

int TRepaintClock::Subscribe(int periodMs, TTick tick) {
    const int key = NextKey++;
    Subscribers.emplace(key, TSubscriber{std::max(1, periodMs), 0, std::move(tick)});
    Retime();
    return key;
}

void TRepaintClock::Change(int key, int periodMs) {
    const auto it = Subscribers.find(key);
    if (it == Subscribers.end())
        return;
    it->second.Period = std::max(1, periodMs);
    it->second.Elapsed = 0;
    Retime();
}

void TRepaintClock::Unsubscribe(int key) {
    Subscribers.erase(key);
    Retime();
}

int TRepaintClock::BasePeriod() const {
    return Timer.isActive() ? Timer.interval() : 0;
}

void TRepaintClock::Retime() {
    int base = 0;
    for (const auto& [key, s] : Subscribers)
        base = std::gcd(base, s.Period);
    if (base == 0) {
        Timer.stop();
        return;
    }
    if (!Timer.isActive() || Timer.interval() != base)
        Timer.start(base);
}

void TRepaintClock::Tick() {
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
