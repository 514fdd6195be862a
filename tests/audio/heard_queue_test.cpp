// What the output holds back for its listeners until it is heard: order, the device's delay, the
// play clock stopped while paused, and what is forgotten because nobody will hear it.

#include "audio/HeardQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvaton::test {
namespace {

using Clock = HeardQueue::Clock;
using namespace std::chrono_literals;

NotifyPtr Block() {
    return MakeNotify<TOWSuppliedBufferOperation>(TALAudioBuffer(44100, 3, 64, 2, 16));
}
const std::uint8_t* DataOf(const NotifyPtr& block) {
    return block->As<TOWSuppliedBufferOperation>()->Buffer().ReadPointer();
}

// A small script: items arrive, blocks are written with a delay, time passes, and what comes out
// is named by the letter each item was given.
class HeardQueueTest : public ::testing::Test {
protected:
    HeardQueue Queue;
    Clock::time_point Now = Clock::now();
    std::vector<std::pair<NotifyPtr, char>> Items;
    std::string Out;

    NotifyPtr Arrive(char name, bool block, bool expectHeld = true) {
        NotifyPtr n = block ? Block() : MakeNotify<TOWStopOperation>();
        Items.emplace_back(n, name);
        EXPECT_EQ(Queue.Arrive(n, 4), expectHeld) << name;
        return n;
    }
    void Write(const NotifyPtr& block, std::chrono::milliseconds delay) {
        Queue.Written(DataOf(block), Now, delay);
    }
    // What is due after `passed` more time, by name.
    std::string After(std::chrono::milliseconds passed) {
        Now += passed;
        std::vector<NotifyPtr> due;
        Queue.TakeDue(Now, due);
        return Names(due);
    }
    std::string Names(const std::vector<NotifyPtr>& due) {
        std::string names;
        for (const NotifyPtr& n : due)
            for (const auto& [item, name] : Items)
                if (item == n)
                    names += name;
        return names;
    }
};

TEST_F(HeardQueueTest, WithNothingHeldANotificationGoesOnAtOnce) {
    Arrive('s', false, false);
    EXPECT_TRUE(Queue.Empty());
}

TEST_F(HeardQueueTest, BlocksGoOnWhenTheirDelayHasPassedAndTheRestInOrderWithThem) {
    const NotifyPtr a = Arrive('a', true);
    Arrive('x', false); // behind a: waits for it
    const NotifyPtr b = Arrive('b', true);
    EXPECT_EQ(After(0ms), "") << "nothing is written yet";
    Write(a, 50ms);
    Write(b, 73ms);
    EXPECT_EQ(After(49ms), "");
    EXPECT_EQ(After(1ms), "ax");
    EXPECT_EQ(After(22ms), "");
    EXPECT_EQ(After(1ms), "b");
    EXPECT_TRUE(Queue.Empty());
}

TEST_F(HeardQueueTest, ABlockNeverWrittenIsForgottenAndWhatFollowsItGoesOn) {
    Arrive('a', true); // dropped by the output: never written
    Arrive('x', false);
    const NotifyPtr b = Arrive('b', true);
    Write(b, 10ms);
    EXPECT_EQ(After(10ms), "xb");
    Arrive('y', false, false);
}

TEST_F(HeardQueueTest, ABlockWrittenThatNeverCameThroughHereLeavesTheQueueAsItIs) {
    const NotifyPtr a = Arrive('a', true);
    const NotifyPtr elsewhere = Block();
    Queue.Written(DataOf(elsewhere), Now, 0ms);
    Write(a, 5ms);
    EXPECT_EQ(After(5ms), "a");
}

TEST_F(HeardQueueTest, WhileTheDeviceIsHeldNothingBecomesDue) {
    const NotifyPtr a = Arrive('a', true);
    Write(a, 40ms);
    EXPECT_EQ(After(10ms), "");
    Queue.Pause(Now);
    EXPECT_EQ(After(500ms), "") << "paused: the ear has not heard it";
    Queue.Resume(Now);
    EXPECT_EQ(After(29ms), "");
    EXPECT_EQ(After(1ms), "a");
}

TEST_F(HeardQueueTest, DropForgetsTheBlocksAndGivesBackTheRestInOrder) {
    const NotifyPtr a = Arrive('a', true);
    Arrive('x', false);
    Arrive('b', true);
    Arrive('y', false);
    Write(a, 100ms);
    std::vector<NotifyPtr> out;
    Queue.Drop(out);
    EXPECT_EQ(Names(out), "xy");
    EXPECT_TRUE(Queue.Empty());
    EXPECT_EQ(After(1s), "");
}

TEST_F(HeardQueueTest, BlocksThatCanNoLongerBeWrittenAreNotKeptWithoutEnd) {
    // A held device takes nothing while its buffer is full, and the output drops what it cannot
    // keep: so does the queue, beyond the blocks that may still be written.
    std::weak_ptr<const TOWNotifyOperation> first = Arrive('o', true);
    for (int i = 0; i < 1000; ++i)
        Arrive('o', true);
    Items.clear(); // the test's own references
    EXPECT_TRUE(first.expired()) << "the oldest blocks are let go";
    const NotifyPtr last = Arrive('l', true);
    Write(last, 0ms);
    EXPECT_EQ(After(0ms), "l");
    EXPECT_TRUE(Queue.Empty());
}

} // namespace
} // namespace kelvaton::test
