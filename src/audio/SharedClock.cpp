#include "audio/SharedClock.h"

#include "audio/NoDestructor.h"
#include "platform/ThreadName.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvaton {

namespace {

constexpr std::uint32_t MaxPendingTicks = 10000;
constexpr int DriveSilence = 4; // periods

struct Timer;

} // namespace

struct ClockSubscription::State {
    std::function<void()> Tick;
    std::uint32_t Period = 0;
    std::mutex RunMutex; // held by the clock thread while Tick runs; CancelAndWait waits on it
    bool Active = true;  // guarded by the timer's Mutex
    std::weak_ptr<Timer> Owner;
};

namespace {

using State = ClockSubscription::State;

struct Timer {
    explicit Timer(std::uint32_t period) : Period(period) {}
    const std::uint32_t Period;
    std::mutex Mutex;             // guards Subscribers, Stop, Drives and Demanded
    std::condition_variable Wake; // ends a wait early: Stop, a drive taken or let go, a demand
    std::vector<std::shared_ptr<State>> Subscribers;
    bool Stop = false;
    int Drives = 0;             // drives held: while above 0 the thread ticks on demand only
    std::uint32_t Demanded = 0; // ticks demanded and not yet run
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

void RaisePriority() {
    sched_param param{};
    param.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO) + 9);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return;
    // Not allowed: a better nice value for this thread, if even that is allowed.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10);
}

// One tick of every subscriber in the snapshot (Mutex not held); empties the snapshot.
void RunTick(Timer& timer, std::vector<std::shared_ptr<State>>& snapshot) {
    for (auto& sub : snapshot) {
        std::lock_guard run(sub->RunMutex);
        bool active;
        {
            std::lock_guard lock(timer.Mutex);
            active = sub->Active;
        }
        if (active && sub->Tick)
            sub->Tick();
    }
    snapshot.clear();
}

void RunTimer(std::shared_ptr<Timer> timer) {
    NameThisThread("shared-clock");
    RaisePriority();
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
                // Timed by a device: one tick per demand, nothing on the deadlines. A device that
                // asks for nothing for DriveSilence periods while it holds the drive gets a tick of
                // the clock's own all the same, so a demand that went astray stalls nothing.
                pending = 0;
                const bool demanded = timer->Wake.wait_for(lock, period * DriveSilence, [&] {
                    return timer->Stop || timer->Drives == 0 || timer->Demanded > 0;
                });
                if (timer->Stop)
                    return;
                if (timer->Drives == 0) {
                    deadline = Clock::now() + period;
                    continue;
                }
                if (demanded)
                    --timer->Demanded;
                snapshot.assign(timer->Subscribers.begin(), timer->Subscribers.end());
                lock.unlock();
                RunTick(*timer, snapshot);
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
        RunTick(*timer, snapshot);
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
    }
    Shared->Clock->Wake.notify_all();
}

ClockDrive::~ClockDrive() {
    {
        std::lock_guard lock(Shared->Clock->Mutex);
        if (--Shared->Clock->Drives == 0)
            Shared->Clock->Demanded = 0;
    }
    Shared->Clock->Wake.notify_all();
}

void ClockDrive::Demand() {
    {
        std::lock_guard lock(Shared->Clock->Mutex);
        Shared->Clock->Demanded = std::min(Shared->Clock->Demanded + 1, MaxDemanded);
    }
    Shared->Clock->Wake.notify_all();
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
