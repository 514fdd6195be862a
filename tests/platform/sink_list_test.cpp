// The server's outputs as the "Sound output" menu follows them, a playing stream moved from one to
// another, and the volume of a chosen output: a second null sink loaded on the private server.

#include "SoundTestSupport.h"
#include "platform/DeviceVolume.h"
#include "platform/RenderChain.h"
#include "platform/SinkList.h"

#include <future>
#include <map>
#include <sstream>

namespace kelvaton::test {
namespace {

// Polls until done() holds (the server offers nothing to wait on); false after 20 s.
bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The server's name of the sink each of its playback streams plays on.
std::vector<std::string> SinksOfStreams() {
    std::map<std::string, std::string> sinkNames;
    std::istringstream sinks(RunCommand("pactl list short sinks"));
    for (std::string line; std::getline(sinks, line);) {
        std::istringstream f(line);
        std::string index, name;
        f >> index >> name;
        sinkNames[index] = name;
    }
    std::vector<std::string> out;
    std::istringstream inputs(RunCommand("pactl list short sink-inputs"));
    for (std::string line; std::getline(inputs, line);) {
        std::istringstream f(line);
        std::string input, sink;
        f >> input >> sink;
        out.push_back(sinkNames[sink]);
    }
    return out;
}

std::string LoadSecondSink() {
    std::string module = RunCommand("pactl load-module module-null-sink sink_name=kelvaton_other rate=44100 "
                                    "channels=2 sink_properties=device.description=Other-Output");
    while (!module.empty() && (module.back() == '\n' || module.back() == ' '))
        module.pop_back();
    return module;
}

TEST(SinkListTest, FollowsOutputsComingAndGoingAndTheDefault) {
    KELVATON_REQUIRE_SOUND_SERVER();
    SinkList list;
    EXPECT_TRUE(list.Refresh()) << "the first answer counts as news";
    EXPECT_TRUE(list.Reached());
    EXPECT_EQ(list.DefaultName(), "kelvaton_null");
    EXPECT_FALSE(list.Refresh()) << "nothing changed";
    const std::string module = LoadSecondSink();
    ASSERT_FALSE(module.empty());
    ASSERT_TRUE(WaitFor([&] { return list.Refresh(); }));
    ASSERT_NE(list.Find("Other-Output"), nullptr);
    EXPECT_EQ(list.Find("Other-Output")->Name, "kelvaton_other");
    EXPECT_EQ(list.Find("kelvaton_other"), list.Find("Other-Output")) << "by name too";
    EXPECT_EQ(list.Find("No Such Output"), nullptr);

    RunCommand("pactl set-default-sink kelvaton_other");
    ASSERT_TRUE(WaitFor([&] { return list.Refresh(); }));
    EXPECT_EQ(list.DefaultName(), "kelvaton_other");
    RunCommand("pactl set-default-sink kelvaton_null");
    RunCommand("pactl unload-module " + module);
    ASSERT_TRUE(WaitFor([&] {
        list.Refresh();
        return list.Find("Other-Output") == nullptr;
    }));
    EXPECT_EQ(list.DefaultName(), "kelvaton_null");
}

TEST(SinkListTest, APlayingStreamMovesAndTheVolumeIsTheChosenOutputs) {
    KELVATON_REQUIRE_SOUND_SERVER();
    const std::string module = LoadSecondSink();
    ASSERT_FALSE(module.empty());
    RunCommand("pactl set-sink-volume kelvaton_other 25%");
    auto chain = RenderChain::Open("", RenderFormat{}, RenderOptions{}, {});
    chain->Play();
    std::vector<std::uint8_t> silence(4096);
    ASSERT_TRUE(chain->Push(silence.data(), silence.size()));
    EXPECT_EQ(SinksOfStreams(), std::vector<std::string>{"kelvaton_null"});
    chain->MoveTo("Other-Output");
    EXPECT_TRUE(WaitFor([] { return SinksOfStreams() == std::vector<std::string>{"kelvaton_other"}; }));
    EXPECT_TRUE(chain->IsPlaying());
    EXPECT_TRUE(chain->Push(silence.data(), silence.size())) << "the stream goes on";
    chain->MoveTo("");
    EXPECT_TRUE(WaitFor([] { return SinksOfStreams() == std::vector<std::string>{"kelvaton_null"}; }))
        << "back on the default";

    DeviceVolume volume;
    const auto defaultVolume = volume.GetVolume();
    volume.SetSink("kelvaton_other");
    const auto quarter = DeviceVolume::WordFromServer(0x4000);
    EXPECT_EQ(volume.GetVolume(), std::optional<std::uint32_t>(quarter | (std::uint32_t{quarter} << 16)));
    volume.SetSink("");
    EXPECT_EQ(volume.GetVolume(), defaultVolume);
    RunCommand("pactl unload-module " + module);
}

} // namespace
} // namespace kelvaton::test

namespace kelvaton::test {
namespace {

// The window asks for the outputs on its own thread: a server that takes the connection and never
// answers holds it up for a moment, not for good, and the list is then empty. (Before, the call
// waited as long as the server kept silent.)
TEST(SinkListSilentServer, AServerThatNeverAnswersHoldsTheCallerOnlyForAMoment) {
    SilentSoundServer server;
    SinkList list;
    auto refreshed = std::async(std::launch::async, [&] { return list.Refresh(); });
    const bool returned = refreshed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    server.HangUp(); // lets a call that still waits return, so that the test can end
    EXPECT_TRUE(returned) << "the call waited for the silent server";
    refreshed.wait();
    EXPECT_FALSE(list.Reached());
    EXPECT_TRUE(list.Outputs().empty());
}

} // namespace
} // namespace kelvaton::test
