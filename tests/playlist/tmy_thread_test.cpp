#include "playlist/TMyThread.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "audio/MainThreadNotifier.h"

namespace kelvaton::test {
namespace {

// Records every callback with the thread it ran on. Only the main thread writes Log, except Measure,
// which runs while the main thread waits for the next step (the hand-over orders the two).
struct Recorder {
    std::thread::id Main = std::this_thread::get_id();
    std::vector<std::string> Log;
    bool WrongThread = false;
    bool MeasureAtIdle = true;

    TimeScanSteps Callbacks(int n, bool withMeasure = true) {
        TimeScanSteps c;
        c.Begin = [this, n] {
            Check(true);
            Log.push_back("begin");
            return n;
        };
        if (withMeasure)
            c.Measure = [this](int i) {
                Check(false);
                if (getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())) != 19)
                    MeasureAtIdle = false;
                Log.push_back("measure " + std::to_string(i));
            };
        c.Step = [this](int i) {
            Check(true);
            Log.push_back("step " + std::to_string(i));
        };
        c.End = [this] {
            Check(true);
            Log.push_back("end");
        };
        return c;
    }
    void Check(bool onMain) {
        if ((std::this_thread::get_id() == Main) != onMain)
            WrongThread = true;
    }
};

// Runs posted work as the main thread does until the scan has finished.
void RunUntilFinished(ManualPoster& poster, TMyThread& thread) {
    while (!thread.Finished())
        ASSERT_TRUE(poster.RunOne()) << "the scan thread stopped handing over work";
}

TEST(TMyThread, StepsRunOnMainThreadInOrderMeasureOnScanThread) {
    ManualPoster poster;
    Recorder r;
    TMyThread thread(poster, r.Callbacks(3));
    RunUntilFinished(poster, thread);
    EXPECT_EQ(r.Log, (std::vector<std::string>{"begin", "measure 0", "step 0", "measure 1", "step 1",
                                               "measure 2", "step 2", "end"}));
    EXPECT_FALSE(r.WrongThread);
    EXPECT_TRUE(r.MeasureAtIdle);
    EXPECT_EQ(thread.ScanIndex(), 2);
}

TEST(TMyThread, EmptyScanOnlyBeginsAndEnds) {
    ManualPoster poster;
    Recorder r;
    TMyThread thread(poster, r.Callbacks(0, false));
    RunUntilFinished(poster, thread);
    EXPECT_EQ(r.Log, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(thread.ScanIndex(), -1);
}

TEST(TMyThread, OneStepAtATimeWhileTheMainThreadHoldsBack) {
    ManualPoster poster;
    Recorder r;
    TMyThread thread(poster, r.Callbacks(2, false));
    ASSERT_TRUE(poster.RunOne()); // begin
    ASSERT_TRUE(poster.RunOne()); // step 0
    // The scan thread hands over step 1 at most, and waits for it before anything else.
    EXPECT_LE(poster.Pending(), 1u);
    EXPECT_EQ(r.Log, (std::vector<std::string>{"begin", "step 0"}));
    RunUntilFinished(poster, thread);
    EXPECT_EQ(r.Log.back(), "end");
}

// Closing the window during a scan: the destructor completes the scan, running every remaining step
// on the main thread itself, even when the poster never delivers anything.
TEST(TMyThread, DestructorCompletesTheScanOnTheMainThread) {
    ManualPoster poster;
    Recorder r;
    { TMyThread thread(poster, r.Callbacks(50)); }
    ASSERT_EQ(r.Log.size(), 2u + 2 * 50);
    EXPECT_EQ(r.Log.front(), "begin");
    EXPECT_EQ(r.Log[r.Log.size() - 2], "step 49");
    EXPECT_EQ(r.Log.back(), "end");
    EXPECT_FALSE(r.WrongThread);
    // What was posted meanwhile finds nothing left to do.
    poster.Drain();
    EXPECT_EQ(r.Log.size(), 2u + 2 * 50);
}

TEST(TMyThread, DestructorAfterSomeStepsRanThroughThePoster) {
    ManualPoster poster;
    Recorder r;
    {
        TMyThread thread(poster, r.Callbacks(10, false));
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(poster.RunOne());
    }
    EXPECT_EQ(r.Log.size(), 12u);
    EXPECT_EQ(r.Log[3], "step 2");
    EXPECT_EQ(r.Log.back(), "end");
    while (poster.Pending() > 0)
        poster.RunOne();
    EXPECT_EQ(r.Log.size(), 12u);
}

TEST(TMyThread, FailingStepIsReportedOnMainThreadAndTheScanGoesOn) {
    ManualPoster poster;
    std::vector<int> steps;
    TimeScanSteps c;
    c.Begin = [] { return 3; };
    c.Step = [&](int i) {
        steps.push_back(i);
        if (i == 1)
            throw std::runtime_error("step failed");
    };
    TMyThread thread(poster, c);
    int errors = 0;
    while (!thread.Finished()) {
        try {
            ASSERT_TRUE(poster.RunOne());
        } catch (const std::runtime_error&) {
            ++errors;
        }
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2}));
}

} // namespace
} // namespace kelvaton::test
