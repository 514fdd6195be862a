// Every raised thread of the stream runs on one scheduling policy: a clock's own thread on another
// policy than the threads it hands blocks to would let one starve the other on a busy machine.

#include "audio/SharedClock.h"
#include "audio/ThreadEvent.h"
#include "platform/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace kelvaton::test {
namespace {

using namespace std::chrono_literals;

int PolicyOfARaisedThread() {
    int policy = -1;
    std::thread([&] {
        RaiseStreamThreadPriority();
        policy = sched_getscheduler(0);
    }).join();
    return policy;
}

TEST(ThreadPriority, TheSharedClocksThreadHasTheStreamThreadsPolicy) {
    std::mutex mutex;
    std::condition_variable ticked;
    std::optional<int> clockPolicy;
    auto subscription = SharedClock::Subscribe(5, [&] {
        std::lock_guard lock(mutex);
        clockPolicy = sched_getscheduler(0);
        ticked.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(ticked.wait_for(lock, 10s, [&] { return clockPolicy.has_value(); }));
    }
    subscription->CancelAndWait();
    const int expected = RealTimeAllowed() ? SCHED_RR : SCHED_OTHER;
    EXPECT_EQ(PolicyOfARaisedThread(), expected);
    EXPECT_EQ(*clockPolicy, expected);
}

} // namespace
} // namespace kelvaton::test
