// The render chain against the private sound server: what is pushed is heard at the null
// sink's monitor, in every width and rate; pause and stop release a blocked push; no server, an
// unknown device and a server that goes away are reported.

#include "platform/ChainError.h"
#include "platform/RenderChain.h"
#include "platform/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>

namespace kelvaton::test {
namespace {

using namespace std::chrono_literals;

// Interleaved PCM of a sine in the given format, `seconds` long.
std::vector<std::uint8_t> SinePcm(const RenderFormat& f, double seconds, double frequency, double amplitude) {
    const std::size_t frames = static_cast<std::size_t>(seconds * f.SampleRate);
    const unsigned bytes = f.Bits / 8;
    std::vector<std::uint8_t> pcm;
    pcm.reserve(frames * f.Channels * bytes);
    for (std::size_t i = 0; i < frames; ++i) {
        const double v =
            amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / f.SampleRate);
        const auto s = static_cast<std::uint32_t>(SampleValue(v, f.Bits));
        for (unsigned c = 0; c < f.Channels; ++c)
            for (unsigned b = 0; b < bytes; ++b)
                pcm.push_back(static_cast<std::uint8_t>(s >> (8 * b)));
    }
    return pcm;
}

// Pushes data in 1024-frame pieces on a thread of its own, like the output's render thread.
class Pusher {
public:
    Pusher(RenderChain& chain, std::vector<std::uint8_t> data, std::size_t piece, bool repeat = false)
        : Thread([&chain, data = std::move(data), piece, repeat, this] {
              do {
                  for (std::size_t at = 0; at < data.size(); at += piece) {
                      if (!chain.Push(data.data() + at, std::min(piece, data.size() - at))) {
                          Refused = true;
                          return;
                      }
                      ++Pushed;
                  }
              } while (repeat);
          }) {}
    ~Pusher() { Join(); }
    void Join() {
        if (Thread.joinable())
            Thread.join();
    }
    std::atomic<bool> Refused = false;
    std::atomic<std::size_t> Pushed = 0;
    std::thread Thread;
};

// Plays the chain, pushes 0.3 s of a loud 1000 Hz tone and waits until the recording hears it.
bool PlayingIsHeard(RenderChain& chain, MonitorRecorder& recorder) {
    const std::size_t mark = recorder.FrameCount();
    chain.Play();
    { Pusher pusher(chain, SinePcm(RenderFormat{}, 0.3, 1000, 0.5), 4096); }
    return recorder.WaitFor(
        [&](const std::vector<std::int16_t>& s) { return FirstLoudFrame(s, 0.3, mark) != SIZE_MAX; });
}

struct Heard {
    RenderFormat Format;
    double Amplitude; // expected tone amplitude at the monitor; 0 = only "clearly there"
};

class RenderHeard : public ::testing::TestWithParam<Heard> {};

TEST_P(RenderHeard, PushedToneReachesTheSinkMonitor) {
    KELVATON_REQUIRE_SOUND_SERVER();
    const Heard h = GetParam();
    auto& recorder = MonitorRecorder::Shared();
    const std::size_t mark = recorder.FrameCount();
    // A roomy device buffer: this is about formats and levels, and a slow (sanitizer) build must not
    // let the device run dry in the middle of the measurement.
    RenderOptions roomy;
    roomy.BufferTimeUs = 200'000;
    auto chain = RenderChain::Open("", h.Format, roomy, {});
    chain->Play();
    EXPECT_TRUE(chain->IsPlaying());
    const std::size_t piece = 1024 * h.Format.Channels * (h.Format.Bits / 8);
    { Pusher pusher(*chain, SinePcm(h.Format, 0.6, 1000, 0.5), piece); }
    std::size_t start = SIZE_MAX;
    ASSERT_TRUE(recorder.WaitFor([&](const std::vector<std::int16_t>& s) {
        start = FirstLoudFrame(s, 0.1, mark);
        return start != SIZE_MAX && s.size() / 2 > start + 22050;
    })) << "the tone was not heard";
    const auto samples = recorder.Since(0);
    // Skip the first 50 ms (resampler warm-up), measure the next 200 ms.
    const std::size_t from = start + 2205, to = from + 8820;
    for (unsigned channel = 0; channel < 2; ++channel) {
        const double a = PeakToneAmplitude(samples, channel, 1000, 44100, from, to);
        if (h.Amplitude > 0)
            EXPECT_NEAR(a, h.Amplitude, 0.03) << "channel " << channel;
        else
            EXPECT_GT(a, 0.2) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RenderHeard,
                         ::testing::Values(Heard{{2, 44100, 16, 3}, 0.5}, Heard{{2, 44100, 16, 0}, 0.5},
                                           Heard{{2, 48000, 24, 3}, 0.5}, Heard{{2, 22050, 8, 3}, 0},
                                           Heard{{1, 44100, 16, 0}, 0}, Heard{{2, 44100, 32, 3}, 0.5}),
                         [](const auto& info) {
                             const RenderFormat& f = info.param.Format;
                             return std::to_string(f.SampleRate) + "Hz_" + std::to_string(f.Channels) +
                                    "ch_" + std::to_string(f.Bits) + "bit_mask" +
                                    std::to_string(f.ChannelMask);
                         });

TEST(RenderChainErrors, NoSoundServerCannotRender) {
    ScopedEnv nowhere("PULSE_SERVER", "unix:/nonexistent/kelvaton-no-server");
    const std::function<std::unique_ptr<RenderChain>()> opens[] = {
        [] { return RenderChain::Open("", RenderFormat{}, RenderOptions{}, {}); },
        [] { return RenderChain::OpenInBackground({}, RenderFormat{}, RenderOptions{}, {}); },
    };
    for (const auto& open : opens) {
        try {
            auto chain = open();
            FAIL() << "a chain was opened without a sound server";
        } catch (const ChainError& e) {
            EXPECT_STREQ(e.what(), "Can't render audio output.");
            EXPECT_NE(e.Code(), 0u);
        }
    }
    EXPECT_TRUE(SoundOutputDevices().empty());
}

// Opened in the background, a chain waits for a server that keeps silent on its own thread: the
// open returns at once, and the chain can be played and destroyed meanwhile. A server that hangs up
// before the stream is made is the open's failure, reported once; destroyed first, it reports
// nothing.
TEST(RenderChainInBackground, ASilentServerHoldsUpNeitherTheOpenNorTheChainsEnd) {
    for (const bool hangUp : {true, false}) {
        SCOPED_TRACE(hangUp ? "the server hangs up" : "the chain is destroyed first");
        SilentSoundServer server;
        std::mutex m;
        std::condition_variable changed;
        std::vector<std::string> openFailures;
        int losses = 0;
        RenderChain::Callbacks callbacks;
        callbacks.OnOpenFailure = [&](const std::string& text, std::uint32_t code) {
            std::lock_guard lock(m);
            openFailures.push_back(text + (code != 0 ? "" : " (no code)"));
            changed.notify_all();
        };
        callbacks.OnFailure = [&](const std::string&, std::uint32_t, bool) {
            std::lock_guard lock(m);
            ++losses;
        };
        auto chain =
            RenderChain::OpenInBackground({"Null Output"}, RenderFormat{}, RenderOptions{}, callbacks);
        ASSERT_TRUE(server.WaitForClient(30s)) << "the chain did not connect";
        chain->Play();
        if (hangUp) {
            server.HangUp();
            std::unique_lock lock(m);
            EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return !openFailures.empty(); }));
        }
        chain.reset();
        EXPECT_EQ(openFailures, hangUp ? std::vector<std::string>{"Can't render audio output."}
                                       : std::vector<std::string>{});
        EXPECT_EQ(losses, 0);
    }
}

TEST(RenderChainErrors, UnknownDeviceNameIsNotCreated) {
    try {
        auto chain = RenderChain::Open("No Such Speaker 7", RenderFormat{}, RenderOptions{}, {});
        FAIL() << "a chain was opened for a device that does not exist";
    } catch (const ChainError& e) {
        EXPECT_STREQ(e.what(), "Can't create audio render filter.");
    }
}

TEST(RenderDevices, TheNullSinkIsListedAndPlaysByName) {
    KELVATON_REQUIRE_SOUND_SERVER();
    const auto names = SoundOutputDevices();
    ASSERT_NE(std::find(names.begin(), names.end(), "Null Output"), names.end());
    auto chain = RenderChain::Open("Null Output", RenderFormat{}, RenderOptions{}, {});
    EXPECT_TRUE(PlayingIsHeard(*chain, MonitorRecorder::Shared()));
    chain.reset();
    // In the background, the first name the server has is played.
    chain = RenderChain::OpenInBackground({"No Such Speaker 7", "Null Output"}, RenderFormat{},
                                          RenderOptions{}, {});
    EXPECT_TRUE(PlayingIsHeard(*chain, MonitorRecorder::Shared()));
}

// The sound server client's I/O thread, which hands every write to the server, runs at raised
// priority where the system allows it: an ordinary thread there falls behind on a busy machine and
// the device underruns.
TEST(RenderControl, ClientThreadIsRaisedWhilePlaying) {
    KELVATON_REQUIRE_SOUND_SERVER();
    const int raised = RealTimeAllowed() ? SCHED_RR : SCHED_OTHER;
    auto client = [](const std::string& name) { return name == "out-device"; };
    auto chain = RenderChain::Open("", RenderFormat{}, RenderOptions{}, {});
    chain->Play();
    // The server asks for the first pieces at once; the first request raises the thread.
    std::vector<std::uint8_t> silence(4096);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(chain->Push(silence.data(), silence.size()));
    const std::vector<int> clientPolicies = PoliciesOfThreads(client);
    ASSERT_FALSE(clientPolicies.empty()) << "no thread of the sound server's client library";
    for (int policy : clientPolicies)
        EXPECT_EQ(policy, raised);
}

// While paused the queue fills and Push blocks; Stop releases it with false; Play after Stop plays
// again.
TEST(RenderControl, StopReleasesAPushBlockedWhilePaused) {
    KELVATON_REQUIRE_SOUND_SERVER();
    auto chain = RenderChain::Open("", RenderFormat{}, RenderOptions{}, {});
    chain->Play();
    chain->Pause();
    EXPECT_FALSE(chain->IsPlaying());
    std::vector<std::uint8_t> silence(4096);
    Pusher pusher(*chain, silence, 4096, true);
    // The bounded queue cannot take an endless stream while the device is held.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    std::size_t before = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        before = pusher.Pushed;
        std::this_thread::sleep_for(100ms);
        if (pusher.Pushed == before)
            break;
    }
    EXPECT_EQ(pusher.Pushed, before) << "pushes did not block while paused";
    EXPECT_LT(before, 64u);
    chain->Stop();
    pusher.Join();
    EXPECT_TRUE(pusher.Refused);
    EXPECT_FALSE(chain->Push(silence.data(), silence.size()));
    EXPECT_TRUE(PlayingIsHeard(*chain, MonitorRecorder::Shared())) << "Play after Stop";
}

// The sound server goes away mid-play: the failure is reported as a lost device; once the server
// is back, Play() reopens the device and sound is heard again.
TEST(RenderControl, LostServerIsReportedAndPlayRecovers) {
    KELVATON_REQUIRE_SOUND_SERVER();
    PrivateSoundServer server;
    std::mutex m;
    std::condition_variable cv;
    bool failed = false;
    bool lost = false;
    std::string failures;
    RenderChain::Callbacks callbacks;
    callbacks.OnFailure = [&](const std::string& text, std::uint32_t code, bool deviceLost) {
        std::lock_guard lock(m);
        failed = true;
        lost = lost || deviceLost;
        failures += text + " (" + std::to_string(code) + (deviceLost ? ", device" : "") + "); ";
        cv.notify_all();
    };
    auto chain = RenderChain::Open("", RenderFormat{}, RenderOptions{}, callbacks);
    chain->Play();
    {
        Pusher pusher(*chain, std::vector<std::uint8_t>(4096), 4096, true);
        server.Stop();
        bool reported = false;
        {
            std::unique_lock lock(m);
            reported = cv.wait_for(lock, 20s, [&] { return failed; });
            EXPECT_TRUE(reported) << "the lost server was not reported";
            EXPECT_TRUE(lost) << failures;
        }
        if (reported) {
            EXPECT_FALSE(chain->IsPlaying());
        }
        chain->Stop(); // releases the pusher in any case
    }
    EXPECT_THROW(chain->Play(), ChainError); // still no server
    ASSERT_TRUE(server.Start());
    MonitorRecorder recorder("kelvaton_own.monitor");
    EXPECT_TRUE(PlayingIsHeard(*chain, recorder));
}

} // namespace
} // namespace kelvaton::test
