/*
 * Turns a RepaintClock subscription into a timer; a nonzero ClockKey is both the subscription and
 * the running flag.
 */
#include "app/ClockTimer.h"

#include "app/RepaintClock.h"

namespace kelvaton {

ClockTimer::ClockTimer(QObject* parent) : QObject(parent) {}

ClockTimer::~ClockTimer() {
    stop();
}

void ClockTimer::setInterval(int ms) {
    Interval = ms;
    if (isActive())
        RepaintClock::Instance().Change(ClockKey, ms);
}

void ClockTimer::start() {
    if (isActive()) {
        // Keeps the existing subscription; a second one would overwrite ClockKey and could never
        // be released.
        RepaintClock::Instance().Change(ClockKey, Interval);
        return;
    }
    ClockKey = RepaintClock::Instance().Subscribe(Interval, [this] { Q_EMIT timeout(); });
}

void ClockTimer::stop() {
    if (!isActive())
        return;
    RepaintClock::Instance().Unsubscribe(ClockKey);
    ClockKey = 0;
}

} // namespace kelvaton
