#include "audio/SharedClock.h"

#include "audio/NoDestructor.h"
#include "audio/ThreadEvent.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kelvaton {

namespace {

constexpr std::uint32_t MaxPendingTicks = 10000;

struct Timer;

} // namespace

struct ClockSubscription::State {
    std::function<void()> Tick;
    std::uint32_t Period = 0;
    std::mutex RunMutex; // held by the clock thread while Tick runs; CancelAndWait waits on it
    // Cleared once, under the timer's Mutex (Remove); read by the ticks without it, so a tick takes
    // no lock but its subscription's RunMutex.
    std::atomic<bool> Active{true};
    std::weak_ptr<Timer> Owner;
};

namespace {

using State = ClockSubscription::State;

struct Timer {
    explicit Timer(std::uint32_t period) : Period(period) {}
    const std::uint32_t Period;
    std::mutex Mutex;             // guards Subscribers, Stop, Drives and LastDriven
    std::condition_variable Wake; // ends a wait early: Stop, a drive taken or let go
    std::vector<std::shared_ptr<State>> Subscribers;
    bool Stop = false;
    int Drives = 0; // drives held: while above 0 the thread does not tick on its deadlines
    std::chrono::steady_clock::time_point LastDriven; // the last tick a drive ran (or the drive's start)
};

// The timer whose thread this is (empty on every other thread).
thread_local std::weak_ptr<Timer> ThisThreadsTimer;

// The table of running timers, one per period.
struct Registry {
    std::mutex Mutex; // guards Timers
    std::map<std::uint32_t, std::shared_ptr<Timer>> Timers;
};

Registry& TheRegistry() {
    static NoDestructor<Registry> registry;
    return *registry;
}

// One tick of every subscriber in the snapshot (Mutex not held); empties the snapshot.
void RunTick(std::vector<std::shared_ptr<State>>& snapshot) {
    for (auto& sub : snapshot) {
        std::lock_guard run(sub->RunMutex);
        if (sub->Active.load() && sub->Tick)
            sub->Tick();
    }
    snapshot.clear();
}

// The subscribers of a tick run by TickHere, kept per thread so that a device's thread allocates
// nothing per tick once warm. Only the calling thread touches it; a TickHere inside another one's
// tick (nothing here does that) makes a snapshot of its own.
thread_local std::vector<std::shared_ptr<State>> tDrivenSnapshot;
thread_local bool tDrivenSnapshotInUse = false;

void RunTimer(std::shared_ptr<Timer> timer) {
    NameThisThread("shared-clock");
    RaiseStreamThreadPriority();
    ThisThreadsTimer = timer;
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(timer->Period);
    auto deadline = Clock::now() + period;
    std::uint32_t pending = 0;
    std::vector<std::shared_ptr<State>> snapshot; // reused: no allocation per tick once warm
    for (;;) {
        {
            std::unique_lock lock(timer->Mutex);
            if (timer->Drives > 0) {
                // Timed by a device, whose thread runs the ticks: nothing on the deadlines. Only a
                // device that runs no tick for DriveSilence while it holds the drive gets a tick of
                // the clock's own, so a device that stalls stalls nothing else.
                pending = 0;
                const auto silentUntil = timer->LastDriven + SharedClock::DriveSilence;
                timer->Wake.wait_until(lock, silentUntil, [&] { return timer->Stop || timer->Drives == 0; });
                if (timer->Stop)
                    return;
                if (timer->Drives == 0) {
                    deadline = Clock::now() + period;
                    continue;
                }
                if (Clock::now() < timer->LastDriven + SharedClock::DriveSilence)
                    continue; // driven meanwhile: wait again from the last driven tick
                timer->LastDriven = Clock::now();
                snapshot.assign(timer->Subscribers.begin(), timer->Subscribers.end());
                lock.unlock();
                RunTick(snapshot);
                continue;
            }
            if (pending == 0)
                timer->Wake.wait_until(lock, deadline, [&] { return timer->Stop || timer->Drives > 0; });
            if (timer->Stop)
                return;
            if (timer->Drives > 0)
                continue;
            // Count every deadline that has passed, the way a semaphore released by a timer would.
            const auto now = Clock::now();
            if (now >= deadline) {
                const auto late = static_cast<std::uint64_t>((now - deadline) / period) + 1;
                pending =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(pending + late, MaxPendingTicks));
                deadline += period * static_cast<std::int64_t>(late);
            }
            if (pending == 0)
                continue;
            --pending;
            snapshot.assign(timer->Subscribers.begin(), timer->Subscribers.end());
        }
        RunTick(snapshot);
    }
}

void Remove(const std::shared_ptr<State>& state) {
    std::shared_ptr<Timer> timer = state->Owner.lock();
    if (!timer)
        return;
    Registry& registry = TheRegistry();
    std::lock_guard reg(registry.Mutex);
    std::lock_guard lock(timer->Mutex);
    if (!state->Active)
        return;
    state->Active = false;
    std::erase(timer->Subscribers, state);
    if (timer->Subscribers.empty()) {
        // The thread ends by itself; nobody waits for it here (we may hold a lock its tick wants).
        timer->Stop = true;
        timer->Wake.notify_all();
        auto it = registry.Timers.find(timer->Period);
        if (it != registry.Timers.end() && it->second == timer)
            registry.Timers.erase(it);
    }
}

} // namespace

ClockSubscription::~ClockSubscription() {
    Cancel();
}

void ClockSubscription::Cancel() {
    Remove(Shared);
}

void ClockSubscription::CancelAndWait() {
    Remove(Shared);
    std::lock_guard run(Shared->RunMutex);
}

std::uint32_t ClockSubscription::PeriodMs() const {
    return Shared->Period;
}

std::unique_ptr<ClockSubscription> SharedClock::Subscribe(std::uint32_t periodMs,
                                                          std::function<void()> tick) {
    periodMs = std::max<std::uint32_t>(periodMs, 1);
    auto state = std::make_shared<State>();
    state->Tick = std::move(tick);
    state->Period = periodMs;
    Registry& registry = TheRegistry();
    std::lock_guard reg(registry.Mutex);
    std::shared_ptr<Timer>& timer = registry.Timers[periodMs];
    bool start = false;
    if (!timer) {
        timer = std::make_shared<Timer>(periodMs);
        start = true;
    }
    {
        std::lock_guard lock(timer->Mutex);
        timer->Subscribers.push_back(state);
    }
    state->Owner = timer;
    if (start)
        std::thread(RunTimer, timer).detach();
    return std::make_unique<ClockSubscription>(state);
}

struct ClockDrive::Target {
    std::shared_ptr<Timer> Clock;
};

ClockDrive::ClockDrive(std::shared_ptr<Target> target) : Shared(std::move(target)) {
    {
        std::lock_guard lock(Shared->Clock->Mutex);
        ++Shared->Clock->Drives;
        Shared->Clock->LastDriven = std::chrono::steady_clock::now();
    }
    Shared->Clock->Wake.notify_all();
}

ClockDrive::~ClockDrive() {
    {
        std::lock_guard lock(Shared->Clock->Mutex);
        --Shared->Clock->Drives;
    }
    Shared->Clock->Wake.notify_all();
}

bool ClockDrive::TickHere() {
    Timer& timer = *Shared->Clock;
    std::vector<std::shared_ptr<State>> own;
    const bool reuse = !std::exchange(tDrivenSnapshotInUse, true);
    std::vector<std::shared_ptr<State>>& snapshot = reuse ? tDrivenSnapshot : own;
    struct Done {
        bool Reused;
        ~Done() {
            if (Reused)
                tDrivenSnapshotInUse = false;
        }
    } done{reuse};
    {
        std::lock_guard lock(timer.Mutex);
        if (timer.Stop)
            return false;
        // No notify: the clock's thread sees the new time when its wait ends and waits again.
        timer.LastDriven = std::chrono::steady_clock::now();
        snapshot.assign(timer.Subscribers.begin(), timer.Subscribers.end());
    }
    const std::weak_ptr<Timer> outer = std::exchange(ThisThreadsTimer, Shared->Clock);
    RunTick(snapshot);
    ThisThreadsTimer = outer;
    return true;
}

std::unique_ptr<ClockDrive> SharedClock::DriveThisClock() {
    std::shared_ptr<Timer> timer = ThisThreadsTimer.lock();
    if (!timer)
        return nullptr;
    return std::make_unique<ClockDrive>(std::make_shared<ClockDrive::Target>(ClockDrive::Target{timer}));
}

std::size_t SharedClock::RunningTimers() {
    Registry& registry = TheRegistry();
    std::lock_guard reg(registry.Mutex);
    return registry.Timers.size();
}

} // namespace kelvaton
