// The player's position, delivering at its own pace and delivering ahead to a pacer that tells
// what it takes: 0 without a file, the seek's place right after a seek, held while paused, and the
// beginning of the file after a new start, paused or not.

#include "audio/ALDSAudioPlayer.h"
#include "audio/PlayerTestSupport.h"
#include "platform/SoundTestSupport.h"

#include <gtest/gtest.h>

namespace kelvaton::test {
namespace {

class PlayerPosition : public ::testing::TestWithParam<bool> {};

TEST_P(PlayerPosition, FollowsSeeksPausesAndStarts) {
    const bool ahead = GetParam();
    TempDir dir;
    const auto first = dir / "first.wav";
    const auto second = dir / "second.wav";
    WriteSineWav(first, 44100, 2, 16, 3.0);
    WriteSineWav(second, 44100, 2, 16, 3.0);
    ManualPoster poster;
    RecordingSink sink;
    sink.ClaimPumpRequests = ahead;
    sink.ClaimTellsTaken = ahead;
    TALDSAudioPlayer player{poster};
    player.OutputPin().Connect(sink.In);
    EXPECT_EQ(player.GetPosition(), 0) << "no file";

    player.SetFileName(first.string());
    player.Start();
    ASSERT_TRUE(sink.WaitCount<TOWSuppliedBufferOperation>(1));
    player.Seek(15'000'000);
    // At its own pace the player may have sent (and so played) more by now.
    if (ahead) {
        EXPECT_EQ(player.GetPosition(), 15'000'000) << "right after the seek, nothing taken yet";
    }
    player.Pause();
    ASSERT_TRUE(player.Paused());
    const std::int64_t paused = player.GetPosition();
    EXPECT_GE(paused, 15'000'000);
    EXPECT_LT(paused, 30'000'000);
    if (ahead) { // what the pacer takes while the device is held is not heard yet
        sink.In.NotifyUpstream(MakeNotify<TOWMasterPumpOperation>(&sink, 1024));
    }
    EXPECT_EQ(player.GetPosition(), paused) << "held while paused";
    player.Seek(5'000'000);
    EXPECT_EQ(player.GetPosition(), 5'000'000) << "a seek while paused";

    // Another file, started while paused, is at its beginning.
    player.Stop();
    player.SetFileName(second.string());
    player.Start();
    ASSERT_TRUE(player.Paused());
    EXPECT_EQ(player.GetPosition(), 0) << "a start begins at the beginning of the file";
    player.Stop();
    player.OutputPin().Disconnect(sink.In);
}

INSTANTIATE_TEST_SUITE_P(Player, PlayerPosition, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("DeliveringAhead") : std::string("AtItsOwnPace");
                         });

} // namespace
} // namespace kelvaton::test
