#include "app/ClockTimer.h"
#include "app/LevelGauge.h"
#include "app/RepaintClock.h"
#include "app/RepaintPoster.h"

#include "PaintCounter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <thread>
#include <vector>

namespace kelvaton::test {
namespace {

// Runs the event loop until done() or ten seconds.
template <typename Done> bool RunUntil(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

TEST(RepaintClock, SharedTimerRunsAtTheCommonDivisorAndCallsEachOnItsPeriod) {
    RepaintClock& clock = RepaintClock::Instance();
    ASSERT_EQ(clock.BasePeriod(), 0) << "nothing else subscribed while this runs";
    std::vector<char> calls; // 'f' fast (20 ms), 's' slow (40 ms)
    const int fast = clock.Subscribe(20, [&] { calls.push_back('f'); });
    const int slow = clock.Subscribe(40, [&] { calls.push_back('s'); });
    EXPECT_EQ(clock.BasePeriod(), 20);
    ASSERT_TRUE(RunUntil([&] { return calls.size() >= 9; }));
    // Every second tick calls both, in one go; the slow one never runs twice in a row.
    int f = 0, s = 0;
    for (const char c : calls)
        (c == 'f' ? f : s)++;
    EXPECT_NEAR(f, 2 * s, 2);
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_FALSE(calls[i] == 's' && calls[i - 1] == 's');

    clock.Change(slow, 30);
    EXPECT_EQ(clock.BasePeriod(), 10);
    clock.Unsubscribe(fast);
    EXPECT_EQ(clock.BasePeriod(), 30);
    clock.Unsubscribe(slow);
    EXPECT_EQ(clock.BasePeriod(), 0) << "the timer stops with its last subscriber";
}

TEST(RepaintClock, ASubscriberMayLeaveDuringItsOwnCall) {
    RepaintClock& clock = RepaintClock::Instance();
    int calls = 0;
    int key = 0;
    int other = 0;
    key = clock.Subscribe(10, [&] {
        ++calls;
        clock.Unsubscribe(key);
        clock.Unsubscribe(other); // due on the same tick: must not be called any more
    });
    other = clock.Subscribe(10, [&] { ADD_FAILURE() << "called after leaving"; });
    ASSERT_TRUE(RunUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(clock.BasePeriod(), 0);
}

// A ClockTimer keeps no timer of its own: it fires within the clock's ticks, on every second one
// for twice the clock's period, and leaves the clock when stopped.
TEST(ClockTimer, FiresOnTheSharedTicks) {
    RepaintClock& clock = RepaintClock::Instance();
    ASSERT_EQ(clock.BasePeriod(), 0) << "nothing else subscribed while this runs";
    int ticks = 0;
    bool inTick = false;      // between the first and the last subscriber of a tick
    std::vector<int> firedAt; // the tick number of each timeout
    int outsideTicks = 0;
    // Subscribers of one tick run in the order they subscribed: first, the timer, last.
    const int key = clock.Subscribe(20, [&] {
        ++ticks;
        inTick = true;
    });
    ClockTimer timer;
    timer.setInterval(40);
    QObject::connect(&timer, &ClockTimer::timeout, [&] {
        firedAt.push_back(ticks);
        outsideTicks += inTick ? 0 : 1;
    });
    EXPECT_FALSE(timer.isActive());
    timer.start();
    const int probe = clock.Subscribe(20, [&] { inTick = false; });
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 40);
    EXPECT_EQ(clock.BasePeriod(), 20) << "the timer does not make the clock tick faster";
    ASSERT_TRUE(RunUntil([&] { return firedAt.size() >= 3; }));
    EXPECT_EQ(outsideTicks, 0) << "every timeout came within a tick of the clock";
    for (std::size_t i = 1; i < firedAt.size(); ++i)
        EXPECT_EQ(firedAt[i] - firedAt[i - 1], 2) << "every second tick";
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    const std::size_t fired = firedAt.size();
    const int stoppedAt = ticks;
    ASSERT_TRUE(RunUntil([&] { return ticks >= stoppedAt + 4; }));
    EXPECT_EQ(firedAt.size(), fired) << "nothing after stop";
    clock.Unsubscribe(probe);
    clock.Unsubscribe(key);
    EXPECT_EQ(clock.BasePeriod(), 0);
}

TEST(LevelGauge, KeepsTheValueInsideTheRange) {
    struct Case {
        int Min, Max, Set, Expected;
    };
    for (const Case& c :
         {Case{0, 100, 50, 50}, Case{0, 100, 120, 100}, Case{0, 100, -5, 0}, Case{0, 32767, 32767, 32767}}) {
        LevelGauge gauge;
        gauge.setRange(c.Min, c.Max);
        gauge.setValue(c.Set);
        EXPECT_EQ(gauge.value(), c.Expected) << c.Set << " in " << c.Min << ".." << c.Max;
    }
    LevelGauge gauge;
    gauge.setValue(80);
    gauge.setMaximum(40);
    EXPECT_EQ(gauge.maximum(), 40);
    EXPECT_EQ(gauge.value(), 40) << "a lower maximum pulls the value down with it";
}

// A level is stored at once; a burst of levels is painted once, on the next clock tick.
TEST(LevelGauge, ManyLevelsBetweenTicksArePaintedOnce) {
    PaintCounter counter;
    LevelGauge gauge;
    gauge.resize(6, 66);
    gauge.installEventFilter(&counter);
    gauge.show();
    ASSERT_TRUE(RunUntil([&] { return counter.Paints > 0; }));
    const int before = counter.Paints;
    for (int v = 1; v <= 100; ++v)
        gauge.setValue(v);
    ASSERT_TRUE(RunUntil([&] { return counter.Paints > before; }));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 3 * LevelGauge::RepaintPeriodMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(counter.Paints, before + 1);
    EXPECT_EQ(gauge.grab().toImage().pixelColor(3, 64), gauge.palette().color(QPalette::Highlight));
}

// What another thread posts runs on the main thread at the next tick, all of it in posting order;
// a post wakes nothing by itself, and what is pending when the poster goes never runs.
TEST(RepaintPoster, PostsRunTogetherInOrderOnTheNextTick) {
    std::vector<int> ran;
    std::vector<std::thread::id> where;
    {
        RepaintPoster poster(20);
        std::thread([&] {
            for (int i = 0; i < 50; ++i)
                poster.Post([&, i] {
                    ran.push_back(i);
                    where.push_back(std::this_thread::get_id());
                });
        }).join();
        EXPECT_TRUE(ran.empty()) << "nothing runs before the main thread's next tick";
        ASSERT_TRUE(RunUntil([&] { return !ran.empty(); }));
        EXPECT_EQ(ran.size(), 50u) << "one tick runs everything that was pending";
        for (std::size_t i = 0; i < ran.size(); ++i)
            EXPECT_EQ(ran[i], static_cast<int>(i));
        for (const auto id : where)
            EXPECT_EQ(id, std::this_thread::get_id());
        poster.Post([&] { ran.push_back(-1); });
    }
    EXPECT_EQ(RepaintClock::Instance().BasePeriod(), 0) << "the poster left the clock";
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 60)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(ran.size(), 50u) << "what was pending when the poster went ran";
}

} // namespace
} // namespace kelvaton::test
