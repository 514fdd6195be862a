/*
 * Drives the audio-to-real converter with hand-made blocks and checks the arrays and notifications
 * that leave its output pins. The fixture wires a source through the converter into two recording
 * sinks; each test announces a format, sends blocks, then reads what the sinks collected. The
 * checks follow the send directly, so they rely on delivery finishing inside that call. The last
 * test builds its own chain to check the opposite direction, from sink back to source.
 */
#include "StreamFixtures.h"

#include "meters/ALAudioToReal.h"

#include <gtest/gtest.h>

namespace kelvaton::test {
namespace {

class AudioToRealTest : public testing::Test {
protected:
    void SetUp() override {
        converter.OutputPin(0).Connect(left.In);
        converter.OutputPin(1).Connect(right.In);
        source.Out.Connect(converter.InputPin());
    }
    void TearDown() override { source.Out.DisconnectAll(); }

    // Declared first and so destroyed last: the sinks' destructors disconnect while the converter
    // still exists.
    TALAudioToReal converter;
    ArraySink left, right;
    TestSource source;
};

TEST_F(AudioToRealTest, EachBlockBecomesOneArrayPerChannel) {
    const FormatRecord format = Format(48000, 2, 16);
    source.Start(format);
    EXPECT_FALSE(left.StartWasSpectrum);
    EXPECT_EQ(left.StartSampleRate, 48000.0);
    // Zero means no fixed block length is announced; the arrays below have 3 and 1030 values in
    // the same stream.
    EXPECT_EQ(left.StartBlockLength, 0u);
    EXPECT_EQ(left.StartNominalRate, 48000.0);

    // Left counts up from the lowest 16-bit value and right counts down from the highest, so
    // swapped channels, a lost sign or any scaling would change the expected numbers.
    source.Send(MakeBlock(format, 3, [](std::uint32_t f, std::uint32_t c) -> std::int64_t {
        return c == 0 ? -32768 + static_cast<std::int64_t>(f) : 32767 - static_cast<std::int64_t>(f);
    }));
    source.Send(
        MakeBlock(format, 1030, [](std::uint32_t f, std::uint32_t) -> std::int64_t { return f % 5; }));
    ASSERT_EQ(left.Arrays.size(), 2u);
    EXPECT_EQ(*left.Arrays[0], (std::vector<double>{-32768.0, -32767.0, -32766.0}));
    EXPECT_EQ(*right.Arrays[0], (std::vector<double>{32767.0, 32766.0, 32765.0}));
    EXPECT_EQ(left.Arrays[1]->size(), 1030u) << "a longer block is sent whole";
    // Compares the pointers, not the values behind them.
    EXPECT_NE(left.Arrays[0], right.Arrays[0]) << "each channel gets an array of its own";
}

TEST_F(AudioToRealTest, EightBitSilenceIsPlusOne) {
    const FormatRecord format = Format(44100, 2, 8);
    source.Start(format);
    // A byte of 128 is expected as 1.0, which fits an offset of 127 rather than 128.
    source.Send(MakeBlock(format, 1024, [](std::uint32_t, std::uint32_t) { return 128; }));
    ASSERT_EQ(right.Arrays.size(), 1u);
    EXPECT_EQ(*right.Arrays[0], std::vector<double>(1024, 1.0));
}

TEST_F(AudioToRealTest, TwentyFourBitIsSignExtended) {
    const FormatRecord format = Format(44100, 2, 24);
    source.Start(format);
    // The samples are stored as FF FF 7F and 00 00 80; without sign extension the second would
    // read as +8388608.
    source.Send(MakeBlock(
        format, 2, [](std::uint32_t f, std::uint32_t) -> std::int64_t { return f ? -8388608 : 8388607; }));
    ASSERT_EQ(left.Arrays.size(), 1u);
    EXPECT_EQ(*left.Arrays[0], (std::vector<double>{8388607.0, -8388608.0}));
}

TEST_F(AudioToRealTest, ZeroFrameBlockGivesEmptyArrays) {
    const FormatRecord format = Format(44100, 2, 16);
    source.Start(format);
    // An empty block still yields one array per channel, so arrays and blocks stay in step.
    source.Send(TALAudioBuffer(format, 0));
    ASSERT_EQ(left.Arrays.size(), 1u);
    ASSERT_EQ(right.Arrays.size(), 1u);
    EXPECT_TRUE(left.Arrays[0]->empty());
    EXPECT_TRUE(right.Arrays[0]->empty());
}

// A mono stream feeds only the left scope; the right one sees the start (which clears it) and no
// array.
TEST_F(AudioToRealTest, MonoFeedsOnlyOutputZero) {
    const FormatRecord format = Format(44100, 1, 16);
    source.Start(format);
    source.Send(MakeBlock(format, 1024, [](std::uint32_t f, std::uint32_t) { return f; }));
    // Resume and stop reach both outputs whatever the channel count; only arrays depend on it.
    source.Resume();
    source.Stop();
    EXPECT_EQ(left.Events, (std::vector<std::string>{"start", "array", "resume", "stop"}));
    EXPECT_EQ(right.Events, (std::vector<std::string>{"start", "resume", "stop"}));
}

TEST_F(AudioToRealTest, DisconnectedOutputGetsNothing) {
    converter.OutputPin(1).Disconnect(right.In);
    // Discards anything recorded while the pins were connected or disconnected, so the final check
    // covers only this stream.
    right.Events.clear();
    const FormatRecord format = Format(44100, 2, 16);
    source.Start(format);
    source.Send(MakeBlock(format, 10, [](std::uint32_t f, std::uint32_t) { return f; }));
    EXPECT_EQ(left.Arrays.size(), 1u);
    EXPECT_TRUE(right.Events.empty());
}

TEST_F(AudioToRealTest, UnreadableWidthProducesNothing) {
    FormatRecord format = Format(44100, 2, 16);
    format.BitsPerSample = 12;
    source.Start(format);
    // The block itself is well-formed 16-bit audio, so the width announced at the start is what
    // suppresses the arrays.
    source.Send(TALAudioBuffer(Format(44100, 2, 16), 16));
    EXPECT_TRUE(left.Arrays.empty());
}

// Notifications from a scope travel up through the converter to the stage feeding it.
TEST(AudioToReal, UpstreamNotificationsGoUpThroughTheInput) {
    struct Upstream : TALStage {
        int Queries = 0;
        TALOWAudioSourcePin Out{*this, [this](const TALStageLock&, const NotifyPtr& n) {
                                    if (n->Is<TOWQueryStreamOperation>())
                                        ++Queries;
                                }};
        ~Upstream() override { DisconnectAll(); }
    } upstream;
    TALAudioToReal converter;
    ArraySink sink;
    converter.OutputPin(0).Connect(sink.In);
    upstream.Out.Connect(converter.InputPin());
    // Sent from the sink's input, the query passes output 0 and the converter's input before the
    // handler above counts it.
    sink.In.NotifyUpstream(MakeNotify<TOWQueryStreamOperation>());
    EXPECT_EQ(upstream.Queries, 1);
    // The upstream stage outlives the converter and the sink here, so it is unplugged before they
    // are destroyed.
    upstream.Out.DisconnectAll();
}

} // namespace
} // namespace kelvaton::test
