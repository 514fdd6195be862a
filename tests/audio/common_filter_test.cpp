/*
 * Checks how TALCommonFilter drives the hooks of a derived filter and forwards notifications in
 * both directions. The source feeds a halving filter with a sink behind it, and also a second sink
 * directly, so a processed block can be compared with the block as sent. The filter's hooks and
 * the sink behind it write to one log, which makes the order between hook and forwarding visible.
 * Upstream tests start at that sink and look at what the filter remembers and what reaches the
 * source.
 */
#include "TestStages.h"

#include "audio/ALCommonFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvaton::test {
namespace {

// Halves every block and logs its hooks into a log it shares with the sink behind it.
class HalvingFilter : public TALCommonFilter {
public:
    explicit HalvingFilter(std::vector<std::string>& log) : Log(log) {}
    // Disconnects while the overrides below still exist, since after this destructor the object is
    // only a base filter.
    ~HalvingFilter() override { DisconnectAll(); }
    using TALCommonFilter::PacingStage;
    bool Drop = false;

protected:
    void ProcessBlock(const TALStageLock&, TALAudioBuffer& in, TALAudioBuffer& out, bool& send,
                      bool connected) override {
        // The question mark would mark a call made without a connected output; the expected logs
        // contain none.
        Log.push_back(connected ? "ProcessBlock" : "ProcessBlock?");
        // The incoming block may share its storage with the direct sink's copy. Scale moves it to
        // a private area first, and out then shares that area.
        in.Scale(0.5);
        out = in;
        send = !Drop;
    }
    void StartStream(const TALStageLock&, const FormatRecord& format) override {
        Log.push_back("StartStream " + std::to_string(format.SamplesPerSec));
    }
    void StopStream(const TALStageLock&) override { Log.push_back("StopStream"); }

private:
    std::vector<std::string>& Log;
};

class CommonFilter : public ::testing::Test {
protected:
    CommonFilter() : Filter(Log) {
        Source.Out.Connect(Filter.InputPin());
        Source.Out.Connect(Direct.In);
        Filter.OutputPin().Connect(After.In);
        After.OnReceive = [this](const NotifyPtr& n) {
            // Tests run from top to bottom and the first match wins. An end stop also counts as a
            // TOWStopOperation, so it is logged as "sink stop".
            if (n->Is<TOWStartWaveOperation>())
                Log.push_back("sink start");
            else if (n->Is<TOWStopOperation>())
                Log.push_back("sink stop");
            else if (n->Is<TOWSuppliedBufferOperation>())
                Log.push_back("sink block");
            else
                Log.push_back("sink other");
        };
    }
    // Searches a copy of the sink's log from the newest entry back, skipping starts and stops;
    // gives an empty buffer when no block arrived.
    TALAudioBuffer LastBlock(const SinkStage& s) {
        for (auto r = s.Received(); !r.empty(); r.pop_back())
            if (const auto* b = r.back()->As<TOWSuppliedBufferOperation>())
                return b->Buffer();
        return {};
    }

    // Declared before Filter, which keeps a reference to it, so it is built first and destroyed
    // last.
    std::vector<std::string> Log;
    SourceStage Source;
    HalvingFilter Filter;
    SinkStage Direct, After;
};

TEST_F(CommonFilter, HooksRunInTheirOrderAroundForwarding) {
    Source.Out.Notify(MakeNotify<TOWStartWaveOperation>(MakeFormatRecord(44100, 3, 2, 16), 0, 100.0));
    Source.Out.SendBlock(CountingBlock(4));
    Source.Out.Notify(MakeNotify<TOWSLResumeOperation>());
    Source.Out.SendEndStop();
    // A start is forwarded before StartStream runs, but StopStream runs before the stop is
    // forwarded. The resume reaches the sink without calling a hook.
    EXPECT_EQ(Log, (std::vector<std::string>{"sink start", "StartStream 44100", "ProcessBlock", "sink block",
                                             "sink other", "StopStream", "sink stop"}));
    EXPECT_TRUE(Filter.FormatKnown());
    EXPECT_EQ(Filter.Format().SamplesPerSec, 44100u);
    EXPECT_TRUE(After.Received().back()->Is<TOWEndStopOperation>()); // forwarded unchanged
}

TEST_F(CommonFilter, ProcessingIsPrivateToTheFilter) {
    Source.Out.SendBlock(CountingBlock(4));           // a block before any start is accepted too
    EXPECT_EQ(LastBlock(After).ReadSample(3, 1), 16); // 31 * 0.5 = 15.5 -> 16
    EXPECT_EQ(LastBlock(Direct).ReadSample(3, 1), 31);
}

TEST_F(CommonFilter, DisabledPassesTheSameStorageAndSkipsProcessBlock) {
    Filter.SetEnabled(false);
    Source.Out.SendBlock(CountingBlock(4));
    EXPECT_TRUE(LastBlock(After).SharesStorageWith(LastBlock(Direct)));
    EXPECT_TRUE(Log.size() == 1 && Log[0] == "sink block");
}

TEST_F(CommonFilter, AClearedSendFlagDropsTheBlockAndNoSinkMeansNoProcessing) {
    Filter.Drop = true;
    Source.Out.SendBlock(CountingBlock(4));
    EXPECT_EQ(After.Count<TOWSuppliedBufferOperation>(), 0u);
    After.In.Disconnect();
    // The dropped block still went through ProcessBlock and left an entry.
    Log.clear();
    Filter.Drop = false;
    Source.Out.SendBlock(CountingBlock(4));
    EXPECT_TRUE(Log.empty());
}

TEST_F(CommonFilter, EnablePinSetsEnabled) {
    class Switch : public TALStage {
    public:
        Switch() : Out(*this, true) {}
        ~Switch() override { DisconnectAll(); }
        TOWBoolSourcePin Out;
    } sw;
    sw.Out.Connect(Filter.EnablePin());
    EXPECT_TRUE(Filter.Enabled());
    sw.Out.SetValue(false);
    EXPECT_FALSE(Filter.Enabled());
}

TEST_F(CommonFilter, UpstreamTicksAreRememberedAndPassedUp) {
    auto tick = MakeNotify<TOWMasterPumpOperation>(&After);
    After.In.NotifyUpstream(tick);
    {
        // The inner scope releases the filter's lock before the calls that follow.
        auto lock = Filter.Lock();
        EXPECT_EQ(Filter.PacingStage(), &After);
    }
    ASSERT_EQ(Source.UpstreamSnapshot().size(), 1u);
    // Compares pointers: the source gets the very same notification, not a copy.
    EXPECT_EQ(Source.UpstreamSnapshot()[0], tick);
    // A start clears the remembered pacer.
    Source.Out.Notify(MakeNotify<TOWStartWaveOperation>(MakeFormatRecord(44100, 3, 2, 16), 0, 100.0));
    auto lock = Filter.Lock();
    EXPECT_EQ(Filter.PacingStage(), nullptr);
}

TEST_F(CommonFilter, WithoutAnInputUpstreamNotificationsAreHandledAsInput) {
    Filter.InputPin().Disconnect();
    // Empties the sink's log so the one entry expected below can only be the query, which the
    // filter sends back down to the sink it came from.
    After.Clear();
    After.In.NotifyUpstream(MakeNotify<TOWQueryStreamOperation>());
    ASSERT_EQ(After.Received().size(), 1u);
    EXPECT_TRUE(After.Received()[0]->Is<TOWQueryStreamOperation>());
}

} // namespace
} // namespace kelvaton::test
