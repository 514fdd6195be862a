// The default output's left/right volume through the PulseAudio client library, checked with pactl
// against the private sound server; and what happens without a server.

#include "platform/DeviceVolume.h"
#include "platform/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <thread>

namespace kelvaton::test {
namespace {

using namespace std::chrono_literals;

// The default sink's raw front-left / front-right volume as pactl reports it.
std::pair<long, long> PactlVolume() {
    const std::string out = RunCommand("pactl get-sink-volume @DEFAULT_SINK@");
    auto number = [&](const std::string& label) {
        const auto at = out.find(label);
        return at == std::string::npos ? -1L : std::stol(out.substr(at + label.size()));
    };
    return {number("front-left: "), number("front-right: ")};
}

constexpr std::uint32_t Pair(std::uint32_t left, std::uint32_t right) {
    return left | (right << 16);
}

// A command's output without its line end.
std::string Output(const std::string& command) {
    std::string out = RunCommand(command);
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back())))
        out.pop_back();
    return out;
}

// Reads until the volume is want, for ten seconds at most: a change made elsewhere reaches us as the
// server's event, which may come a moment after pactl has returned. The last value read.
std::optional<std::uint32_t> ReadUntil(DeviceVolume& volume, std::uint32_t want) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::optional<std::uint32_t> read = volume.GetVolume();
    while (read != want && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        read = volume.GetVolume();
    }
    return read;
}

TEST(DeviceVolumeMapping, EveryWordSurvivesTheRoundTrip) {
    for (std::uint32_t w = 0; w <= 65535; ++w)
        ASSERT_EQ(DeviceVolume::WordFromServer(DeviceVolume::ServerFromWord(static_cast<std::uint16_t>(w))),
                  w);
    EXPECT_EQ(DeviceVolume::ServerFromWord(0), 0u);
    EXPECT_EQ(DeviceVolume::ServerFromWord(65535), 65536u); // 100 %
    EXPECT_EQ(DeviceVolume::ServerFromWord(32768), 32769u);
    EXPECT_EQ(DeviceVolume::WordFromServer(65536), 65535u);
    EXPECT_EQ(DeviceVolume::WordFromServer(98304), 65535u); // 150 % reads as the top
}

class DeviceVolumeOnServer : public ::testing::Test {
protected:
    void SetUp() override { KELVATON_REQUIRE_SOUND_SERVER(); }
    // Other tests measure levels at the sink's monitor, which the sink volume scales.
    void TearDown() override {
        ASSERT_EQ(std::system("pactl set-sink-volume @DEFAULT_SINK@ 65536 65536"), 0);
    }
    DeviceVolume Volume;
};

TEST_F(DeviceVolumeOnServer, WritesLeftAndRightToTheDefaultSink) {
    ASSERT_TRUE(Volume.HasVolumeControl());
    ASSERT_TRUE(Volume.SetVolume(Pair(51000, 20000)));
    EXPECT_EQ(PactlVolume(), std::make_pair(51001L, 20000L));
    EXPECT_EQ(Volume.GetVolume(), Pair(51000, 20000));
    ASSERT_TRUE(Volume.SetVolume(Pair(65025, 0)));
    EXPECT_EQ(Volume.GetVolume(), Pair(65025, 0));
}

TEST_F(DeviceVolumeOnServer, ReadsChangesMadeElsewhere) {
    ASSERT_TRUE(Volume.HasVolumeControl());
    ASSERT_EQ(std::system("pactl set-sink-volume @DEFAULT_SINK@ 30000 65536"), 0);
    EXPECT_EQ(ReadUntil(Volume, Pair(DeviceVolume::WordFromServer(30000), 65535)),
              Pair(DeviceVolume::WordFromServer(30000), 65535));
    ASSERT_EQ(std::system("pactl set-sink-volume @DEFAULT_SINK@ 150%"), 0);
    EXPECT_EQ(ReadUntil(Volume, Pair(65535, 65535)), Pair(65535, 65535));
    // Our own change reads back at once, before the server's event about it.
    ASSERT_TRUE(Volume.SetVolume(Pair(1000, 2000)));
    EXPECT_EQ(Volume.GetVolume(), Pair(1000, 2000));
}

// The default output is the server's setting: when another sink becomes the default, its volume
// is the one read and set.
TEST_F(DeviceVolumeOnServer, FollowsTheDefaultSinkWhenItChanges) {
    ASSERT_TRUE(Volume.HasVolumeControl());
    const std::string before = Output("pactl get-default-sink");
    const std::string module = Output("pactl load-module module-null-sink sink_name=kelvaton_second");
    ASSERT_FALSE(module.empty());
    ASSERT_EQ(std::system("pactl set-sink-volume kelvaton_second 20000 40000"), 0);
    ASSERT_EQ(std::system("pactl set-default-sink kelvaton_second"), 0);
    const std::uint32_t second =
        Pair(DeviceVolume::WordFromServer(20000), DeviceVolume::WordFromServer(40000));
    EXPECT_EQ(ReadUntil(Volume, second), second);
    EXPECT_TRUE(Volume.SetVolume(Pair(30000, 30000)));
    const std::string written = RunCommand("pactl get-sink-volume kelvaton_second");
    const std::string expected = "front-left: " + std::to_string(DeviceVolume::ServerFromWord(30000)) + " ";
    EXPECT_NE(written.find(expected), std::string::npos) << written;

    // The old default back, the second sink gone: its volume is read again.
    ASSERT_EQ(std::system(("pactl set-default-sink " + before).c_str()), 0);
    ASSERT_EQ(std::system(("pactl unload-module " + module).c_str()), 0);
    const auto [l, r] = PactlVolume();
    const std::uint32_t first = Pair(DeviceVolume::WordFromServer(static_cast<std::uint32_t>(l)),
                                     DeviceVolume::WordFromServer(static_cast<std::uint32_t>(r)));
    EXPECT_EQ(ReadUntil(Volume, first), first);
}

TEST(DeviceVolumeWithoutServer, NoControlAndNothingWritten) {
    std::optional<std::pair<long, long>> before;
    if (SoundServerRunning())
        before = PactlVolume();
    {
        ScopedEnv nowhere("PULSE_SERVER", "unix:/nonexistent/kelvaton-no-server");
        DeviceVolume volume;
        EXPECT_FALSE(volume.HasVolumeControl());
        EXPECT_EQ(volume.GetVolume(), std::nullopt);
        EXPECT_FALSE(volume.SetVolume(Pair(100, 200)));
    }
    if (before) {
        EXPECT_EQ(PactlVolume(), *before);
    }
}

// A server that goes away means no control; when it is back, control returns by itself.
TEST(DeviceVolumeWithoutServer, ControlFollowsTheServer) {
    KELVATON_REQUIRE_SOUND_SERVER();
    PrivateSoundServer server;
    DeviceVolume volume;
    ASSERT_TRUE(volume.HasVolumeControl());
    server.Stop();
    EXPECT_FALSE(volume.HasVolumeControl());
    EXPECT_FALSE(volume.SetVolume(Pair(1, 1)));
    ASSERT_TRUE(server.Start());
    // Reconnection is attempted at most once a second.
    bool back = false;
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         !back && std::chrono::steady_clock::now() < deadline;) {
        back = volume.HasVolumeControl();
        if (!back)
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(back);
    EXPECT_TRUE(volume.SetVolume(Pair(40000, 40000)));
    EXPECT_EQ(volume.GetVolume(), Pair(40000, 40000));
}

} // namespace
} // namespace kelvaton::test
