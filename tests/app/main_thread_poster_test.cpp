// The window's poster: what stream threads post runs on the main thread in posting order, work
// posted while a batch runs comes after it, and posting allocates nothing once warm.

#include "HeapCounter.h"
#include "app/QtMainThreadPoster.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kelvaton::test {
namespace {

// Runs the event loop until done() holds (at most ten seconds).
bool RunEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(MainThreadPoster, PostsOfEveryThreadRunOnTheMainThreadInTheirOrder) {
    QtMainThreadPoster poster;
    constexpr int Threads = 4;
    constexpr int Posts = 500;
    const std::thread::id main = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(Threads);
    std::atomic<int> offMain{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < Posts; ++i)
                poster.Post([&, t, i] {
                    if (std::this_thread::get_id() != main)
                        ++offMain;
                    seen[static_cast<std::size_t>(t)].push_back(i);
                });
        });
    for (auto& p : posters)
        p.join();
    ASSERT_TRUE(RunEventsUntil([&] {
        for (const auto& s : seen)
            if (s.size() < Posts)
                return false;
        return true;
    }));
    EXPECT_EQ(offMain.load(), 0);
    for (const auto& s : seen)
        for (int i = 0; i < Posts; ++i)
            ASSERT_EQ(s[static_cast<std::size_t>(i)], i);
}

TEST(MainThreadPoster, WorkPostedWhileABatchRunsComesAfterIt) {
    QtMainThreadPoster poster;
    std::vector<int> order;
    poster.Post([&] {
        order.push_back(1);
        poster.Post([&] { order.push_back(3); });
    });
    poster.Post([&] { order.push_back(2); });
    ASSERT_TRUE(RunEventsUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainThreadPoster, APostingThreadAllocatesNothingOnceWarm) {
    if (!HeapCountingWorks)
        GTEST_SKIP() << "the sanitizers keep their own allocator";
    QtMainThreadPoster poster;
    int ran = 0;
    long long allocations = -1;
    // Posts the size of a notifier's request (two words), a batch at a time, as a stream thread does.
    auto post = [&](int count) {
        std::thread([&, count] {
            for (int i = 0; i < count; ++i)
                poster.Post([&ran, &poster] { ++ran, (void)poster; });
        }).join();
    };
    post(64); // the queue grows to its size
    ASSERT_TRUE(RunEventsUntil([&] { return ran == 64; }));
    std::thread([&] {
        const long long before = ThisThreadsAllocations();
        for (int i = 0; i < 64; ++i)
            poster.Post([&ran, &poster] { ++ran, (void)poster; });
        allocations = ThisThreadsAllocations() - before;
    }).join();
    ASSERT_TRUE(RunEventsUntil([&] { return ran == 128; }));
    EXPECT_EQ(allocations, 0);
}

} // namespace
} // namespace kelvaton::test
