#pragma once
// Watching the machine and the main thread: canaries that note when the machine held the
// processors away, and a watchdog that ends a run whose main thread stopped coming back.
#include "Common.h"
#include "Hearing.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvaton::soak {

// Tells a stall of the machine from a fault of the player: a thread wakes every 5 ms and notes
// every wake-up that came late. At the highest real-time priority the system allows, one runs on
// each processor, held there: nothing on the machine runs ahead of it, so when it is late no thread
// of the player could run on that processor either (the processor itself was away: a virtual
// machine's processor that the host did not run, the kernel, a device). One more runs at the
// priority of the player's own stream threads (the lowest round-robin one): when only it is late,
// other real-time work (another audio program, a sound server) held the processors. A dropout
// beside either kind of stall is not the player's own.
//
// Threads: the canary thread (notes stalls) and the main thread (reads them at the end). Mutex
// guards Stalls; a leaf lock. The canary takes the monitor's lock inside it for the frame count.
class MachineCanary {
public:
    struct Stall {
        std::uint64_t Frame; // the monitor's frame count when the canary woke
        double LateMs;
    };
    static constexpr double StallThresholdMs = 15;

    enum class Level { Highest, StreamThreads };

    // cpu: the processor the canary is held on; -1 lets it move.
    MachineCanary(MonitorAnalyser& monitor, Level level, int cpu = -1)
        : Monitor(monitor), Priority(level), Cpu(cpu) {
        ReserveTouched(Stalls, 20000);
        Thread = std::thread([this] { Loop(); });
    }
    ~MachineCanary() {
        Stopping = true;
        Thread.join();
    }
    bool RealTime() const { return OnRealTime.load(); }
    std::vector<Stall> Noted() {
        std::lock_guard lock(Mutex);
        return Stalls;
    }

private:
    void Loop() {
        if (Cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(Cpu, &set);
            pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
        }
        const int policy = Priority == Level::Highest ? SCHED_FIFO : SCHED_RR;
        sched_param param{};
        param.sched_priority =
            Priority == Level::Highest ? sched_get_priority_max(policy) : sched_get_priority_min(policy);
        OnRealTime = pthread_setschedparam(pthread_self(), policy, &param) == 0;
        auto next = Clock::now();
        while (!Stopping) {
            next += 5ms;
            std::this_thread::sleep_until(next);
            const auto now = Clock::now();
            const double late = std::chrono::duration<double, std::milli>(now - next).count();
            if (late >= StallThresholdMs) {
                const std::uint64_t frame = Monitor.Frames();
                std::lock_guard lock(Mutex);
                if (Stalls.size() < Stalls.capacity())
                    Stalls.push_back({frame, late});
            }
            if (now - next > 1s)
                next = now; // a long stall is noted once, not as a burst of late periods
        }
    }

    MonitorAnalyser& Monitor;
    const Level Priority;
    const int Cpu;
    std::atomic<bool> Stopping{false};
    std::atomic<bool> OnRealTime{false};
    std::mutex Mutex;
    std::vector<Stall> Stalls;
    std::thread Thread;
};

// Ends the program when the main thread stops coming back (a deadlock or a hang).
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : Limit(limit), Thread([this] { Loop(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(Mutex);
            Stopping = true;
        }
        Wake.notify_all();
        Thread.join();
    }
    void Beat() { LastBeat = Clock::now().time_since_epoch().count(); }

private:
    void Loop() {
        std::unique_lock lock(Mutex);
        while (!Wake.wait_for(lock, 1s, [this] { return Stopping; })) {
            const Clock::time_point last{Clock::duration(LastBeat.load())};
            if (Clock::now() - last > Limit) {
                std::printf("DEADLOCK: the main thread has not come back for %lld s\n",
                            static_cast<long long>(Limit.count()));
                std::fflush(stdout);
                std::_Exit(3);
            }
        }
    }
    const std::chrono::seconds Limit;
    std::atomic<Clock::rep> LastBeat{Clock::now().time_since_epoch().count()};
    std::mutex Mutex; // guards Stopping; the watchdog thread waits on it, the destructor sets it
    std::condition_variable Wake;
    bool Stopping = false;
    std::thread Thread;
};

} // namespace kelvaton::soak
