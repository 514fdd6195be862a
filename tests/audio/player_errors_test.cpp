// Bad input for the file player: each is a clear error with the player's text, no crash, and
// nothing (no announcement, no block) goes downstream; OnError can take the error instead.

#include "audio/ALDSAudioPlayer.h"
#include "audio/PlayerTestSupport.h"
#include "platform/BadAudioFiles.h"
#include "platform/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvaton::test {
namespace {

// Runs each test once per bad file. The order of the members matters: the player is declared last
// and so destroyed first, while the poster, the sink and the directory with its files still exist.
class PlayerBadInput : public ::testing::TestWithParam<BadAudioFile> {
protected:
    PlayerBadInput() { Player.OutputPin().Connect(Sink.In); }
    // Counts particular kinds instead of asking for an empty log, so another kind of notification
    // does not fail the test.
    void ExpectNothingSent() {
        EXPECT_EQ(Sink.Count<TOWStartWaveOperation>(), 0u);
        EXPECT_EQ(Sink.Count<TOWSuppliedBufferOperation>(), 0u);
        EXPECT_EQ(Sink.Count<TOWStartPumpOperation>(), 0u);
        EXPECT_EQ(Sink.Count<TOWSLResumeOperation>(), 0u);
    }
    TempDir Dir;
    ManualPoster Poster;
    RecordingSink Sink;
    TALDSAudioPlayer Player{Poster};
};

TEST_P(PlayerBadInput, StartRaisesThePlayersErrorText) {
    const std::string path = GetParam().Make(Dir);
    Player.SetFileName(path);
    try {
        Player.Start();
        FAIL() << "Start succeeded for " << path;
    } catch (const GraphError& e) {
        // Two failures are told apart: a file that cannot be opened names its path and carries a
        // nonzero code, while one that opens but cannot be connected has a fixed text and code 0.
        const std::string expected = GetParam().CannotOpen ? "Can't open file : " + path + " ."
                                                           : "Can't connect audio sample grabber input pin.";
        EXPECT_EQ(e.Message(), expected);
        EXPECT_EQ(std::string(e.what()), FormatGraphError(expected, e.Code()));
        if (GetParam().CannotOpen)
            EXPECT_NE(e.Code(), 0u);
        else
            EXPECT_EQ(e.Code(), 0u);
    }
    ExpectNothingSent();
    EXPECT_EQ(Player.GetPosition(), 0);
    EXPECT_EQ(Player.GetStopPosition(), 0);
    // The window's next Play stops first; then a good file plays.
    Player.Stop();
    EXPECT_FALSE(Player.Enabled());
    WriteSineWav(Dir / "good.wav", 44100, 2, 16, 0.1);
    Player.SetFileName((Dir / "good.wav").string());
    Player.Start();
    // The player ends by itself only while the poster runs what was posted to the main thread, so
    // the wait has to drive it.
    ASSERT_TRUE(Poster.RunUntil([&] { return !Player.Enabled(); }));
    // 0.1 s at 44100 Hz is 4410 frames.
    EXPECT_EQ(Sink.Frames(), 4410u);
}

TEST_P(PlayerBadInput, OnErrorCanHandleIt) {
    const std::string path = GetParam().Make(Dir);
    std::vector<std::string> errors;
    Player.Graph().OnError = [&](TALStage& sender, const std::string& text, std::uint32_t, bool& handled) {
        EXPECT_EQ(&sender, &Player);
        errors.push_back(text);
        // Setting handled keeps Start from throwing; the player stays disabled all the same.
        handled = true;
    };
    Player.SetFileName(path);
    EXPECT_NO_THROW(Player.Start());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(Player.Enabled()) << "a handled failure leaves the player disabled";
    ExpectNothingSent();
    // Seeking in a file that cannot be opened reports the same way and moves nothing.
    EXPECT_NO_THROW(Player.Seek(1'000'000));
    // The second entry comes from Seek, which tries to open the file again.
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(Player.GetPosition(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PlayerBadInput, ::testing::ValuesIn(BadAudioFiles()), CaseName());

TEST(PlayerErrorText, MissingFileReadsAsTheWindowShowsIt) {
    TempDir dir;
    ManualPoster poster;
    TALDSAudioPlayer player(poster);
    const std::string path = (dir / "gone.mp3").string();
    player.SetFileName(path);
    try {
        player.Start();
        FAIL();
    } catch (const std::exception& e) {
        const std::string text = e.what();
        const std::string head = "Can't open file : " + path + " . - ";
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        ASSERT_EQ(text.rfind(head, 0), 0u) << text;
        // "CODE - HEX": the same number in decimal and in upper-case hexadecimal.
        const std::string rest = text.substr(head.size());
        const auto dash = rest.find(" - ");
        // Must stop the test here: npos + 3 would wrap round to 2 and cut the text at a
        // meaningless place.
        ASSERT_NE(dash, std::string::npos);
        // For "255 - FF" the separator is at 3, so the decimal part is "255" and the hexadecimal
        // part starts at 6.
        const unsigned long decimal = std::stoul(rest.substr(0, dash));
        const std::string hex = rest.substr(dash + 3);
        EXPECT_EQ(std::stoul(hex, nullptr, 16), decimal);
        EXPECT_EQ(hex.find_first_of("abcdef"), std::string::npos);
    }
}

TEST(PlayerErrorText, EmptyFileNameDoesNotStart) {
    ManualPoster poster;
    RecordingSink sink;
    TALDSAudioPlayer player(poster);
    player.OutputPin().Connect(sink.In);
    // With no file name set, Start returns quietly instead of raising the error a missing file
    // gives, and the sink hears nothing at all.
    EXPECT_NO_THROW(player.Start());
    EXPECT_FALSE(player.Enabled());
    EXPECT_TRUE(sink.Log().empty());
}

} // namespace
} // namespace kelvaton::test
