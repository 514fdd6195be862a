// Work a stage posts to the main thread runs there in posting order, and never once the stage has
// cancelled it (the stage is going away).

#include "audio/MainThreadNotifier.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace kelvaton::test {
namespace {

TEST(MainThreadQueue, RunsInPostingOrderOnTheDrainingThread) {
    ManualPoster poster;
    MainThreadQueue queue(poster);
    std::string ran;
    std::thread::id where;
    std::thread other([&] {
        queue.Post([&] { ran += 'a'; });
        queue.Post([&] {
            ran += 'b';
            where = std::this_thread::get_id();
            queue.Post([&] { ran += 'd'; }); // posted while running: after what was already waiting
        });
        queue.Post([&] { ran += 'c'; });
    });
    other.join();
    EXPECT_EQ(ran, "");
    poster.Drain();
    EXPECT_EQ(ran, "abcd");
    EXPECT_EQ(where, std::this_thread::get_id());
}

TEST(MainThreadQueue, NothingRunsAfterCancelOrOnceTheQueueIsGone) {
    ManualPoster poster;
    int ran = 0;
    {
        MainThreadQueue queue(poster);
        queue.Post([&] { ++ran; });
        queue.Cancel();
        queue.Post([&] { ++ran; });
    }
    {
        MainThreadQueue gone(poster);
        gone.Post([&] { ++ran; });
    }
    EXPECT_EQ(poster.Pending(), 3u);
    poster.Drain();
    EXPECT_EQ(ran, 0);
}

} // namespace
} // namespace kelvaton::test
