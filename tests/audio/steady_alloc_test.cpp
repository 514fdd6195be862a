// What a steady stream costs per block once warm: the block pool serves a thread from its own
// cache (no lock, areas given back on any thread reach the others), and a tick driven by a device
// allocates nothing.

#include "HeapCounter.h"
#include "TestStages.h"
#include "WindowMixer.h"
#include "audio/ALAudioBuffer.h"
#include "audio/ALAudioMixer.h"
#include "audio/BufferPool.h"
#include "audio/FormatRecord.h"
#include "audio/MainThreadNotifier.h"
#include "audio/SharedClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvaton::test {
namespace {

constexpr std::size_t Area = 8192; // a 1024-frame stereo 16-bit block's

struct PoolCase {
    const char* Name;
    int PerRound;         // areas taken, then given back, per round
    std::size_t MaxLocks; // shared-list locks allowed over all rounds, warm
};

class PoolCache : public testing::TestWithParam<PoolCase> {};

// A stream thread takes a few areas and gives them back, block after block: once its cache holds
// them, the shared lists are not locked at all, however many blocks pass.
TEST_P(PoolCache, AThreadThatTakesAndGivesBackLocksNothingOnceWarm) {
    BufferPool& pool = BufferPool::Instance();
    std::size_t locks = 0;
    std::thread([&] {
        std::vector<void*> held(static_cast<std::size_t>(GetParam().PerRound));
        auto round = [&] {
            for (void*& p : held)
                p = pool.Acquire(Area);
            for (void* p : held)
                pool.Release(p, Area);
        };
        round();
        const std::size_t before = pool.SharedListLocks();
        for (int i = 0; i < 2000; ++i)
            round();
        locks = pool.SharedListLocks() - before;
    }).join();
    // Other tests' threads run no pool work meanwhile; the bound allows for stray ones.
    EXPECT_LE(locks, GetParam().MaxLocks);
}

INSTANTIATE_TEST_SUITE_P(Rounds, PoolCache,
                         testing::Values(PoolCase{"OneArea", 1, 2}, PoolCase{"FiveAreas", 5, 2},
                                         PoolCase{"AsManyAsTheCacheHolds", BufferPool::CacheDepth, 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Areas taken on one thread and given back on another reach every thread: while the giver lives,
// all but its cache's share are back on the shared lists; once it ends, all are.
TEST(PoolCache, AreasGivenBackOnAnotherThreadServeTheOthers) {
    BufferPool& pool = BufferPool::Instance();
    constexpr int Count = 200;
    std::vector<void*> taken;
    for (int i = 0; i < Count; ++i)
        taken.push_back(pool.Acquire(Area));
    const std::size_t made = pool.SystemAllocations();
    const std::size_t freeBefore = pool.FreeAreas();

    std::mutex mutex;
    std::condition_variable changed;
    bool given = false, finish = false;
    std::thread giver([&] {
        for (void* p : taken)
            pool.Release(p, Area);
        std::unique_lock lock(mutex);
        given = true;
        changed.notify_all();
        changed.wait(lock, [&] { return finish; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return given; });
    }
    EXPECT_EQ(pool.FreeAreas(), freeBefore + Count);
    std::vector<void*> again;
    for (int i = 0; i < Count; ++i)
        again.push_back(pool.Acquire(Area));
    EXPECT_LE(pool.SystemAllocations() - made, std::size_t{BufferPool::CacheDepth})
        << "only what the living giver keeps in its cache is out of reach";
    for (void* p : again)
        pool.Release(p, Area);
    {
        std::lock_guard lock(mutex);
        finish = true;
    }
    changed.notify_all();
    giver.join();

    // The giver has ended: its cache went back too, so this many areas come without the system.
    const std::size_t madeAfter = pool.SystemAllocations();
    std::vector<void*> all;
    for (int i = 0; i < Count; ++i)
        all.push_back(pool.Acquire(Area));
    EXPECT_EQ(pool.SystemAllocations(), madeAfter);
    for (void* p : all)
        pool.Release(p, Area);
}

// Blocks made on one thread and dropped on another, as the stream does with the blocks it queues
// for the device: the two threads' caches and the shared lists between them make no new areas.
TEST(PoolCache, BlocksPassedBetweenThreadsAreMadeOfReusedAreas) {
    const FormatRecord format = MakeFormatRecord(44100, 3, 2, 16);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TALAudioBuffer> passing;
    bool done = false;
    std::thread dropper([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return done || !passing.empty(); });
            std::vector<TALAudioBuffer> dropped;
            dropped.swap(passing);
            if (done && dropped.empty())
                return;
            changed.notify_all();
            lock.unlock();
            dropped.clear(); // released here, on this thread
            lock.lock();
        }
    });
    auto pass = [&](int blocks) {
        for (int i = 0; i < blocks; ++i) {
            TALAudioBuffer block(format, 1024);
            block.WritePointer()[0] = static_cast<std::uint8_t>(i);
            std::unique_lock lock(mutex);
            // At most a few blocks on the way, as in the device's queue.
            changed.wait(lock, [&] { return passing.size() < 4; });
            passing.push_back(std::move(block));
            changed.notify_all();
        }
    };
    pass(500);
    const std::size_t made = BufferPool::Instance().SystemAllocations();
    pass(5000);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    dropper.join();
    // Some areas wait in the dropper's cache or on its list at any time; no more than that is new.
    EXPECT_LE(BufferPool::Instance().SystemAllocations() - made, std::size_t{4 * BufferPool::CacheDepth});
}

// A device's thread that runs the clock's ticks (TickHere) allocates nothing per tick once warm.
TEST(SharedClock, ADrivenTickAllocatesNothingOnceWarm) {
    if (!HeapCountingWorks)
        GTEST_SKIP() << "sanitizer builds keep their own allocator";
    std::mutex mutex;
    std::condition_variable taken;
    std::unique_ptr<ClockDrive> drive;
    std::atomic<int> ticks{0};
    auto sub = SharedClock::Subscribe(20, [&] {
        ticks.fetch_add(1);
        std::lock_guard lock(mutex);
        if (!drive) {
            drive = SharedClock::DriveThisClock();
            taken.notify_all();
        }
    });
    ClockDrive* d = nullptr;
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(taken.wait_for(lock, std::chrono::seconds(20), [&] { return drive != nullptr; }));
        d = drive.get();
    }
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(d->TickHere());
    const int before = ticks.load();
    const long long allocations = ThisThreadsAllocations();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(d->TickHere());
    EXPECT_EQ(ThisThreadsAllocations() - allocations, 0);
    EXPECT_GE(ticks.load() - before, 100);
    {
        std::lock_guard lock(mutex);
        drive.reset();
    }
    sub->CancelAndWait();
}

// A mixer ticked by the test alone: no clock of its own.
class UnclockedMixer : public TALAudioMixer {
public:
    ~UnclockedMixer() override = default;

protected:
    std::unique_ptr<ClockSubscription> SubscribeClock(std::uint32_t, std::function<void()>) override {
        return nullptr;
    }
};

// Limiting a file's level past full scale (Limit peaks) costs no allocation per block: a loud file
// is mixed with as many allocations with the limiter as with the clamp, once each is warm.
TEST(MixerLimit, LimitingAFilesLevelAllocatesNoMorePerBlockThanClampingIt) {
    if (!HeapCountingWorks)
        GTEST_SKIP() << "sanitizer builds keep their own allocator";
    SourceStage player;
    UnclockedMixer mix;
    SinkStage out;
    ConnectAsTheWindow(mix, player.Out, out.In);
    mix.Channel(0).SetCoeficient(1.0);
    mix.Channel(0).SetGain(2.0);
    player.Out.Notify(MakeNotify<TOWStartWaveOperation>(MakeFormatRecord(44100, 3, 2, 16), 0, 100.0));
    constexpr int Blocks = 20;
    std::vector<TALAudioBuffer> loud;
    for (int b = 0; b < Blocks; ++b) {
        TALAudioBuffer block(44100, 3, 1024, 2, 16);
        for (std::uint32_t f = 0; f < 1024; ++f)
            for (std::uint32_t c = 0; c < 2; ++c)
                block.WriteSample(f, c, std::lround(32767 * std::sin(0.1425 * (b * 1024 + f))));
        loud.push_back(block);
    }
    const auto allocationsOfARun = [&] {
        for (int b = 0; b < 3; ++b) // warm: the limiter's room is made at its first block
            player.Out.SendBlock(loud[static_cast<std::size_t>(b)]);
        out.Clear();
        const long long before = ThisThreadsAllocations();
        for (const TALAudioBuffer& block : loud)
            player.Out.SendBlock(block);
        const long long made = ThisThreadsAllocations() - before;
        EXPECT_EQ(out.Count<TOWSuppliedBufferOperation>(), loud.size()) << "each block mixed at once";
        out.Clear();
        return made;
    };
    allocationsOfARun(); // the sink's log grows to its size
    const long long clamped = allocationsOfARun();
    mix.SetLimitPeaks(true);
    const long long limited = allocationsOfARun();
    EXPECT_EQ(limited, clamped);
}

// A stage's request to the main thread, and the run of it, allocate nothing once warm: neither the
// notifier's nor the queue's (the poster here keeps its storage as the queue does).
TEST(MainThreadNotify, RequestsAndPostsAllocateNothingOnceWarm) {
    if (!HeapCountingWorks)
        GTEST_SKIP() << "sanitizer builds keep their own allocator";
    ManualPoster poster;
    int requested = 0, posted = 0;
    TSLMainThreadNotify notify(poster, [&] { ++requested; });
    MainThreadQueue queue(poster);
    auto round = [&] {
        for (int i = 0; i < 3; ++i) {
            notify.Request();
            queue.Post([&posted] { ++posted; });
        }
        poster.Drain();
    };
    for (int i = 0; i < 10; ++i)
        round();
    const long long before = ThisThreadsAllocations();
    for (int i = 0; i < 100; ++i)
        round();
    EXPECT_EQ(ThisThreadsAllocations() - before, 0);
    EXPECT_EQ(requested, 330);
    EXPECT_EQ(posted, 330);
}

// A notifier's state outlives it and serves the next one made: what the old one requested and had
// not run yet runs nothing, neither its callback nor the new one's; the new one's requests run.
TEST(MainThreadNotify, RequestsOfAGoneNotifierRunNothingWhenItsStateServesANewOne) {
    ManualPoster poster;
    int oldRuns = 0, newRuns = 0;
    auto first = std::make_unique<TSLMainThreadNotify>(poster, [&] { ++oldRuns; });
    first->Request();
    first->Request();
    first.reset();
    std::vector<std::unique_ptr<TSLMainThreadNotify>> later;
    for (int i = 0; i < 3; ++i) // one of them gets the old state
        later.push_back(std::make_unique<TSLMainThreadNotify>(poster, [&] { ++newRuns; }));
    EXPECT_EQ(poster.Drain(), 2);
    EXPECT_EQ(oldRuns, 0);
    EXPECT_EQ(newRuns, 0);
    for (auto& n : later)
        n->Request();
    later[1]->Cancel();
    later[1]->Request();
    poster.Drain();
    EXPECT_EQ(newRuns, 2);
}

} // namespace
} // namespace kelvaton::test
