// The whole playback chain as the main window builds it (player -> mixer -> output; the equalizer
// joins later), heard for real at the private null sink's monitor: the tone at its level, silence
// while paused and after a stop, the next file after the first, a seek; bad input; no sound server; a
// server that goes away and comes back.

#include "audio/ALAudioMixer.h"
#include "audio/ALDSAudioOut.h"
#include "audio/ALDSAudioPlayer.h"
#include "audio/PlayerTestSupport.h"
#include "platform/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kelvaton::test {
namespace {

using namespace std::chrono_literals;

constexpr unsigned Rate = 44100;

// The stages with the main window's settings, connected as the window connects them.
struct Chain {
    explicit Chain(IMainThreadPoster& poster, double master = 1.0) : Player(poster), Out(poster) {
        Player.SetPumpPriority(5);
        Player.Graph().Register = true;
        Mix.AudioFormat().SetSampleRate(Rate);
        Mix.SetBuffersAhead(1);
        Mix.AddChannel().SetCoeficient(master);
        Mix.AddChannel().SetCoeficient(master);
        Out.SetEnableMasterPumping(true);
        Player.OutputPin().Connect(Mix.InputPin(0));
        Mix.OutputPin().Connect(Out.InputPin());
    }
    ~Chain() { Player.Close(); }
    TALDSAudioPlayer Player;
    TALAudioMixer Mix;
    TALDSAudioOut Out;
};

// Level of the `frequency` tone on both channels over [from, to) of the recording.
double Tone(MonitorRecorder& recorder, double frequency, std::size_t from, std::size_t to) {
    const auto samples = recorder.Since(0);
    return std::min(PeakToneAmplitude(samples, 0, frequency, Rate, from, to),
                    PeakToneAmplitude(samples, 1, frequency, Rate, from, to));
}

// The first frame of the recording from `from` on louder than threshold, running what the chain
// posts while it waits; SIZE_MAX when none came.
std::size_t HeardFrom(ManualPoster& poster, MonitorRecorder& recorder, std::size_t from,
                      double threshold = 0.2) {
    std::size_t at = SIZE_MAX;
    poster.RunUntil([&] {
        at = FirstLoudFrame(recorder.Since(0), threshold, from);
        return at != SIZE_MAX;
    });
    return at;
}

class ChainHeard : public ::testing::Test {
protected:
    void SetUp() override {
        KELVATON_REQUIRE_SOUND_SERVER();
        // The sink's volume scales what its monitor hears; other tests may have moved it.
        ASSERT_EQ(std::system("pactl set-sink-volume @DEFAULT_SINK@ 100%"), 0);
        Recorder = &MonitorRecorder::Shared();
    }
    // Waits until the recording holds frames [.., frame).
    void RecordUntil(std::size_t frame) { ASSERT_TRUE(Recorder->WaitFrames(frame)); }
    // Starts the file and checks that its tone is heard at level (give or take tolerance) for half a
    // second from when the recording first passes threshold; returns that frame, SIZE_MAX when it
    // was not heard.
    std::size_t StartAndHear(Chain& chain, const std::string& name, double frequency, double level,
                             double tolerance = 0.03, double threshold = 0.2) {
        const std::size_t mark = Recorder->FrameCount();
        chain.Player.SetFileName((Dir / name).string());
        chain.Player.Start();
        const std::size_t heard = HeardFrom(Poster, *Recorder, mark, threshold);
        if (heard == SIZE_MAX)
            return heard;
        RecordUntil(heard + Rate / 2);
        EXPECT_NEAR(Tone(*Recorder, frequency, heard + 2205, heard + Rate / 2), level, tolerance) << name;
        return heard;
    }
    // Records 0.6 s from now and checks that its last 0.3 s are silent (what was on its way to the
    // device has played by then); returns the frame where that ends.
    std::size_t ExpectSilenceFollows() {
        const std::size_t from = Recorder->FrameCount();
        RecordUntil(from + Rate * 6 / 10);
        EXPECT_LT(Rms(Recorder->Since(0), 0, from + Rate * 3 / 10, from + Rate * 6 / 10), 0.005);
        return from + Rate * 6 / 10;
    }

    TempDir Dir;
    ManualPoster Poster;
    MonitorRecorder* Recorder = nullptr;
};

TEST_F(ChainHeard, ToneAtItsLevelSilenceWhilePausedAndTheNextFileFollows) {
    WriteSineWav(Dir / "a.wav", Rate, 2, 16, 2.0, 1000, 0.5);
    WriteSineWav(Dir / "b.wav", Rate, 2, 16, 1.0, 2000, 0.4);
    Chain chain(Poster);

    ASSERT_NE(StartAndHear(chain, "a.wav", 1000, 0.5), SIZE_MAX) << "the first file was not heard";
    EXPECT_TRUE(chain.Out.DeviceRunning());
    EXPECT_TRUE(chain.Mix.Started());

    // Paused: once the few blocks on their way are played, the sink hears nothing.
    chain.Player.Pause();
    const std::size_t silentTo = ExpectSilenceFollows();

    chain.Player.Resume();
    const std::size_t resumed = HeardFrom(Poster, *Recorder, silentTo);
    ASSERT_NE(resumed, SIZE_MAX) << "nothing heard after Resume";
    RecordUntil(resumed + Rate / 4);
    EXPECT_NEAR(Tone(*Recorder, 1000, resumed + 2205, resumed + Rate / 4), 0.5, 0.03);

    // The end of the file stops the player; the window then starts the next one.
    ASSERT_TRUE(Poster.RunUntil([&] { return !chain.Player.Enabled(); }, 10s));
    EXPECT_EQ(chain.Player.GetPosition(), chain.Player.GetStopPosition());
    chain.Player.Stop();
    const std::size_t next = StartAndHear(chain, "b.wav", 2000, 0.4);
    ASSERT_NE(next, SIZE_MAX) << "the second file was not heard";
    // Not the first file's tone, once the end of the first file that was on its way to the device
    // when the window started the second (up to the device's buffer and a few blocks) is heard. The
    // bound leaves room for the spread of a dropout's click in a slow (sanitizer) build on a busy
    // machine, far below the first file's 0.5.
    EXPECT_LT(Tone(*Recorder, 1000, next + Rate / 5, next + Rate / 2), 0.05);

    // Stopped: the mixer sends silence and the device keeps running on it.
    chain.Player.Stop();
    ExpectSilenceFollows();
    EXPECT_TRUE(chain.Out.DeviceRunning());
}

TEST_F(ChainHeard, TheMasterCoefficientScalesWhatIsHeard) {
    WriteSineWav(Dir / "a.wav", Rate, 2, 16, 1.0, 1000, 0.8);
    Chain chain(Poster, 0.1); // the window's creation setting
    EXPECT_NE(StartAndHear(chain, "a.wav", 1000, 0.08, 0.01, 0.04), SIZE_MAX);
}

// A seek while playing: the tone of the new place is heard at its level, and the old place's is
// gone once what was on its way to the device has played.
TEST_F(ChainHeard, ASeekIsHeardFromTheNewPlace) {
    // 1000 Hz for the first 4 s, 3000 Hz from there on.
    WriteWav(Dir / "two.wav", Rate, 2, 16, std::size_t{Rate} * 8, [](std::size_t frame, unsigned) {
        const double frequency = frame < std::size_t{Rate} * 4 ? 1000 : 3000;
        return 0.5 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(frame) / Rate);
    });
    Chain chain(Poster);
    ASSERT_NE(StartAndHear(chain, "two.wav", 1000, 0.5), SIZE_MAX) << "the file was not heard";

    std::size_t next = Recorder->FrameCount(); // the next 50 ms stretch to look at
    chain.Player.Seek(60'000'000);             // 6 s
    std::size_t heard = SIZE_MAX;
    ASSERT_TRUE(Poster.RunUntil([&] {
        const auto samples = Recorder->Since(0);
        for (; next + 2205 <= samples.size() / 2; next += 441)
            if (ToneAmplitude(samples, 0, 3000, Rate, next, next + 2205) > 0.3) {
                heard = next;
                return true;
            }
        return false;
    })) << "the new place was not heard";
    RecordUntil(heard + Rate / 2);
    EXPECT_NEAR(Tone(*Recorder, 3000, heard + 2205, heard + Rate / 2), 0.5, 0.03);
    EXPECT_LT(Tone(*Recorder, 1000, heard + Rate / 5, heard + Rate / 2), 0.05);
    chain.Player.Stop();
}

// Bad input: a clear error, and nothing reaches the mixer or the device.
TEST(ChainBadInput, AFileThatCannotBePlayedSendsNothingDownstream) {
    TempDir dir;
    WriteBytes(dir / "junk.mp3", std::vector<std::uint8_t>(5000, 0x5A));
    ManualPoster poster;
    Chain chain(poster);
    for (const std::string name : {"missing.wav", "junk.mp3"}) {
        chain.Player.SetFileName((dir / name).string());
        EXPECT_THROW(chain.Player.Start(), GraphError) << name;
        chain.Player.Stop();
    }
    EXPECT_FALSE(chain.Mix.Started());
    EXPECT_FALSE(chain.Out.ChainBuilt());
}

// No sound server at all: every Play shows the render error, and the program goes on (a later
// Play with a server is heard; see the next test for the server coming back).
TEST(ChainWithoutServer, EveryPlayRaisesTheRenderError) {
    ScopedEnv nowhere("PULSE_SERVER", "unix:/nonexistent/kelvaton-no-server");
    TempDir dir;
    WriteSineWav(dir / "a.wav", Rate, 2, 16, 0.5);
    ManualPoster poster;
    Chain chain(poster);
    chain.Player.SetFileName((dir / "a.wav").string());
    for (int play = 0; play < 3; ++play) {
        chain.Player.Stop(); // the window's Play: stop, then start
        try {
            chain.Player.Start();
            FAIL() << "Play " << play << " raised nothing";
        } catch (const GraphError& e) {
            EXPECT_EQ(e.Message(), "Can't render audio output.");
        }
        EXPECT_FALSE(chain.Out.ChainBuilt());
    }
    chain.Player.Stop();
    poster.Drain();
}

// The server stops mid-play: playback stops. It comes back: the next Play is heard.
TEST(ChainServerLoss, PlaybackStopsAndTheNextPlayIsHeard) {
    KELVATON_REQUIRE_SOUND_SERVER();
    PrivateSoundServer server;
    TempDir dir;
    WriteSineWav(dir / "a.wav", Rate, 2, 16, 3.0, 1000, 0.5);
    ManualPoster poster;
    Chain chain(poster);
    chain.Player.SetFileName((dir / "a.wav").string());
    chain.Player.Start();
    ASSERT_TRUE(poster.RunUntil([&] { return chain.Out.DeliveredBlocks() > 5; }));
    server.Stop();
    ASSERT_TRUE(poster.RunUntil([&] { return !chain.Out.DeviceRunning(); })) << "playback went on";
    // The window's next Play while the server is still gone shows the error and plays nothing.
    chain.Player.Stop();
    EXPECT_THROW(chain.Player.Start(), GraphError);

    ASSERT_TRUE(server.Start());
    MonitorRecorder recorder("kelvaton_own.monitor");
    const std::size_t mark = recorder.FrameCount();
    chain.Player.Stop();
    chain.Player.Start();
    EXPECT_TRUE(chain.Out.DeviceRunning());
    EXPECT_NE(HeardFrom(poster, recorder, mark), SIZE_MAX)
        << "the Play after the server came back was not heard";
    chain.Player.Stop();
}

// A new row while the mixer still holds what the player sent ahead of the last one: that rest plays
// out first and the new file only tops it up, so however often the row changes the mixer never
// holds more than the player's lead, and the new file is heard as soon as ever.
TEST_F(ChainHeard, ChangingTheRowOftenPilesNothingUpBeforeTheMixer) {
    WriteSineWav(Dir / "a.wav", Rate, 2, 16, 20.0, 1000, 0.5);
    WriteSineWav(Dir / "b.wav", Rate, 2, 16, 20.0, 2000, 0.5);
    Chain chain(Poster);

    chain.Player.SetFileName((Dir / "a.wav").string());
    chain.Player.Start();
    std::uint64_t mostQueued = 0;
    for (int change = 0; change < 30; ++change) {
        const auto until = std::chrono::steady_clock::now() + 150ms;
        Poster.RunUntil([&] {
            mostQueued = std::max(mostQueued, chain.Mix.QueuedFrames(0));
            return std::chrono::steady_clock::now() >= until;
        });
        // What the window does for a new row.
        chain.Player.Stop();
        chain.Player.SetFileName((Dir / (change % 2 ? "a.wav" : "b.wav")).string());
        chain.Player.Stop();
        chain.Player.Start();
    }
    const auto until = std::chrono::steady_clock::now() + 500ms;
    Poster.RunUntil([&] {
        mostQueued = std::max(mostQueued, chain.Mix.QueuedFrames(0));
        return std::chrono::steady_clock::now() >= until;
    });
    chain.Player.Stop();

    // The lead (100 ms) and one piece of the decoder's.
    EXPECT_LE(mostQueued, std::uint64_t{Rate} / 10 + 4410);
}

} // namespace
} // namespace kelvaton::test
