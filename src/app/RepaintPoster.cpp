/*
 * Collects callables under a mutex and runs them in batches from a RepaintClock subscription held
 * for the object's lifetime.
 */
#include "app/RepaintPoster.h"

#include "app/RepaintClock.h"

namespace kelvaton {

RepaintPoster::RepaintPoster(int periodMs, int hiddenPeriodMs) {
    ClockKey = RepaintClock::Instance().Subscribe(
        periodMs, [this] { RunPending(); }, hiddenPeriodMs);
}

RepaintPoster::~RepaintPoster() {
    RepaintClock::Instance().Unsubscribe(ClockKey);
}

void RepaintPoster::Post(std::function<void()> fn) {
    std::lock_guard lock(Mutex);
    Pending.push_back(std::move(fn));
}

void RepaintPoster::RunPending() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(Mutex);
        // Taking the batch out first lets a callable post again without deadlock; that post waits
        // for the next tick.
        due.swap(Pending);
    }
    for (auto& fn : due)
        fn();
}

} // namespace kelvaton
