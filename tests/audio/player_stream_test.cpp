// The file player with real files: what it announces, the blocks it sends with their times, priming,
// progress, the end of a file, looping, pausing, seeking and the new-file cases.

#include "audio/ALDSAudioPlayer.h"
#include "audio/PlayerTestSupport.h"
#include "platform/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

namespace kelvaton::test {
namespace {

using namespace std::chrono_literals;

class PlayerFixture : public ::testing::Test {
protected:
    PlayerFixture() { Player.OutputPin().Connect(Sink.In); }

    std::string Wav(const std::string& name, unsigned rate, unsigned channels, unsigned bits,
                    double seconds) {
        const auto path = Dir / name;
        WriteSineWav(path, rate, channels, bits, seconds);
        return path.string();
    }
    // Starts a stereo 16-bit 44100 Hz tone of that length.
    void Play(const std::string& name, double seconds) {
        Player.SetFileName(Wav(name, 44100, 2, 16, seconds));
        Player.Start();
    }
    // Runs the main thread until the player has stopped by itself at the end of the file.
    bool RunToEnd(std::chrono::milliseconds timeout = 20s) {
        return Poster.RunUntil([&] { return !Player.Enabled(); }, timeout);
    }

    TempDir Dir;
    ManualPoster Poster;
    RecordingSink Sink;
    TALDSAudioPlayer Player{Poster};
};

class PlayerFormats : public PlayerFixture, public ::testing::WithParamInterface<WavFormatCase> {};

// The whole file goes out as blocks of its own format, stamped with contiguous times, between the
// announcement and the end stop; the resume follows the first block; at the end the player has
// stopped itself with its position at the end of the file.
TEST_P(PlayerFormats, AnnouncesAndDeliversTheWholeFile) {
    const WavFormatCase fc = GetParam();
    const std::size_t frames = fc.Rate / 5;
    Player.SetFileName(Wav("f.wav", fc.Rate, fc.Channels, fc.Bits, 0.2));
    Player.Start();
    EXPECT_TRUE(Player.Enabled());
    ASSERT_TRUE(RunToEnd());

    const auto log = Sink.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log[0]->Is<TOWPumpRequestOperation>());
    const std::size_t start = IndexOf<TOWStartWaveOperation>(log);
    ASSERT_LT(start, log.size());
    const FormatRecord& record = log[start]->As<TOWStartWaveOperation>()->Format();
    EXPECT_EQ(record.FormatTag, 0xFFFE);
    EXPECT_EQ(record.Channels, fc.Channels);
    EXPECT_EQ(record.SamplesPerSec, fc.Rate);
    EXPECT_EQ(record.BitsPerSample, fc.Bits);
    EXPECT_EQ(record.ValidBitsPerSample, fc.Bits);
    EXPECT_EQ(record.BlockAlign, fc.Channels * fc.Bits / 8);
    EXPECT_EQ(record.CbSize, 22);
    EXPECT_EQ(record.ChannelMask, fc.Channels == 1 ? 1u : 3u);
    EXPECT_EQ(log[start]->As<TOWStartWaveOperation>()->BlockLength(), 0u);
    EXPECT_EQ(log[start]->As<TOWStartWaveOperation>()->Rate(), 100.0);
    EXPECT_EQ(Player.Format(), record);

    const std::size_t pump = IndexOf<TOWStartPumpOperation>(log);
    const std::size_t firstBlock = IndexOf<TOWSuppliedBufferOperation>(log);
    EXPECT_LT(start, pump);
    EXPECT_LT(pump, firstBlock);
    EXPECT_EQ(IndexOf<TOWSLResumeOperation>(log), firstBlock + 1) << "the resume follows the first block";
    EXPECT_TRUE(log.back()->Is<TOWEndStopOperation>());

    std::size_t total = 0;
    std::int64_t expectedStart = 0;
    for (const auto& op : log) {
        const auto* supplied = op->As<TOWSuppliedBufferOperation>();
        if (!supplied)
            continue;
        const TALAudioBuffer& b = supplied->Buffer();
        EXPECT_EQ(b.Record(), record);
        const BlockTimeStamp ts = b.TimeStamp();
        EXPECT_TRUE(ts.Valid);
        EXPECT_NEAR(ts.Start, expectedStart, 1);
        expectedStart = ts.End;
        total += b.SampleCount();
    }
    EXPECT_EQ(total, frames);
    EXPECT_EQ(Player.GetStopPosition(), static_cast<std::int64_t>(frames) * 10'000'000 / fc.Rate);
    EXPECT_EQ(Player.GetPosition(), Player.GetStopPosition());
    EXPECT_FALSE(Player.Enabled());
}

INSTANTIATE_TEST_SUITE_P(Wav, PlayerFormats,
                         ::testing::Values(WavFormatCase{22050, 1, 16}, WavFormatCase{22050, 2, 8},
                                           WavFormatCase{44100, 2, 16}, WavFormatCase{44100, 1, 8},
                                           WavFormatCase{44100, 2, 24}, WavFormatCase{48000, 2, 16},
                                           WavFormatCase{48000, 1, 24}),
                         WavFormatCaseName);

TEST_F(PlayerFixture, Mp3IsDecodedToSixteenBitStereo) {
    const std::string wav = Wav("t.wav", 44100, 2, 16, 0.3);
    ASSERT_TRUE(MakeMp3(wav, Dir / "t.mp3"));
    Player.SetFileName((Dir / "t.mp3").string());
    Player.Start();
    ASSERT_TRUE(RunToEnd());
    const auto log = Sink.Log();
    const std::size_t start = IndexOf<TOWStartWaveOperation>(log);
    ASSERT_LT(start, log.size());
    const auto& record = log[start]->As<TOWStartWaveOperation>()->Format();
    EXPECT_EQ(record.Channels, 2);
    EXPECT_EQ(record.SamplesPerSec, 44100u);
    EXPECT_EQ(record.BitsPerSample, 16);
    EXPECT_GT(Sink.Frames(), 44100u * 3 / 10 - 2000);
    EXPECT_EQ(Player.GetPosition(), Player.GetStopPosition());
}

TEST_F(PlayerFixture, PrimingResumeFollowsBlockBuffersAheadPlusOne) {
    Player.SetBuffersAhead(2);
    Play("p.wav", 0.3);
    ASSERT_TRUE(RunToEnd());
    const auto log = Sink.Log();
    std::size_t blocks = 0;
    std::size_t resumeAfter = 0;
    for (const auto& op : log) {
        if (op->Is<TOWSuppliedBufferOperation>())
            ++blocks;
        if (op->Is<TOWSLResumeOperation>()) {
            EXPECT_EQ(resumeAfter, 0u) << "one resume per start";
            resumeAfter = blocks;
        }
    }
    EXPECT_EQ(resumeAfter, 3u);
}

TEST_F(PlayerFixture, ProgressRunsInThousandthsToTheEnd) {
    std::vector<int> seen;
    Player.SetOnProgress([&](TALStage& sender, int startFrame, int endFrame, int current) {
        EXPECT_EQ(&sender, &Player);
        EXPECT_EQ(startFrame, 0);
        EXPECT_EQ(endFrame, 1000);
        seen.push_back(current);
    });
    Play("g.wav", 0.5);
    ASSERT_TRUE(RunToEnd());
    Poster.Drain();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a value is reported once";
    EXPECT_EQ(seen.back(), 1000);
    EXPECT_EQ(Player.ProgressPin().Value(), 1000);
}

// A progress report made just before a seek reaches the main thread after it: it must not move the
// bar back to the old place.
TEST_F(PlayerFixture, AProgressReportOnItsWayDuringASeekShowsTheNewPlace) {
    std::vector<int> seen;
    Player.SetOnProgress([&](TALStage&, int, int, int current) { seen.push_back(current); });
    Play("p.wav", 4.0);
    ASSERT_TRUE(Poster.RunUntil([&] { return !seen.empty() && seen.back() > 0; }));
    // Let the file play on without running the main thread, so a report of the old place waits.
    const std::size_t blocks = Sink.Count<TOWSuppliedBufferOperation>();
    ASSERT_TRUE(Sink.WaitCount<TOWSuppliedBufferOperation>(blocks + 4));
    Player.Seek(25'000'000);
    Poster.Drain();
    ASSERT_FALSE(seen.empty());
    EXPECT_GE(seen.back(), 625);
    EXPECT_LT(seen.back(), 700);
    Player.Stop();
}

TEST_F(PlayerFixture, StartTwiceAnnouncesOnce) {
    Play("s.wav", 0.3);
    Player.Start();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Sink.Count<TOWStartWaveOperation>(), 1u);
    EXPECT_EQ(Sink.Count<TOWPumpRequestOperation>(), 1u);
}

TEST_F(PlayerFixture, StopAndStartPlaysTheFileAgainFromItsBeginning) {
    Play("r.wav", 0.4);
    ASSERT_TRUE(Sink.WaitCount<TOWSuppliedBufferOperation>(3));
    Player.Stop();
    EXPECT_FALSE(Player.Enabled());
    EXPECT_EQ(Sink.Count<TOWEndStopOperation>(), 1u);
    Sink.Clear();
    Player.Start();
    ASSERT_TRUE(RunToEnd());
    const auto log = Sink.Log();
    const std::size_t first = IndexOf<TOWSuppliedBufferOperation>(log);
    ASSERT_LT(first, log.size());
    EXPECT_EQ(log[first]->As<TOWSuppliedBufferOperation>()->Buffer().TimeStamp().Start, 0);
    EXPECT_EQ(Sink.Frames(), 44100u * 4 / 10);
    EXPECT_EQ(Sink.Count<TOWStartWaveOperation>(), 1u) << "every start announces";
}

TEST_F(PlayerFixture, LoopPlaysOnWithoutANewAnnouncement) {
    Player.SetLoop(true);
    Play("l.wav", 0.2);
    const std::size_t twice = 2 * 44100 / 5 + 4410;
    ASSERT_TRUE(Poster.RunUntil([&] { return Sink.Frames() >= twice; }));
    EXPECT_TRUE(Player.Enabled());
    EXPECT_EQ(Sink.Count<TOWStartWaveOperation>(), 1u);
    EXPECT_EQ(Sink.Count<TOWStopOperation>(), 0u);
    // The second pass starts again at time 0.
    const auto log = Sink.Log();
    std::size_t restarts = 0;
    for (const auto& op : log)
        if (const auto* b = op->As<TOWSuppliedBufferOperation>(); b && b->Buffer().TimeStamp().Start == 0)
            ++restarts;
    EXPECT_GE(restarts, 2u);
    Player.Stop();
}

// The main window moves to the next row when the position equals the end. A looping player
// reaches the end on the chain's thread and rewinds only when that news reaches the main thread:
// in between it must not look like a track that has ended, or the window would move on.
TEST_F(PlayerFixture, LoopingPlayerNeverReportsTheEndWhileTheRewindIsOnItsWay) {
    Player.SetLoop(true);
    Play("l.wav", 0.2);
    // The whole file is delivered by the player's own thread; the end follows at once. Nothing
    // posted to the main thread runs here, so the rewind waits as long as this test likes.
    ASSERT_TRUE(Sink.WaitFor([](const std::vector<NotifyPtr>& log) { return FramesOf(log) >= 44100 / 5; }));
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < until) {
        const auto position = Player.GetPosition();
        ASSERT_NE(position, Player.GetStopPosition()) << "the looping player looked as if it had ended";
        std::this_thread::yield();
    }
    // Once the main thread runs the end's news, the file plays again from its beginning.
    const std::size_t before = Sink.Frames();
    ASSERT_TRUE(Poster.RunUntil([&] { return Sink.Frames() >= before + 4410; }));
    EXPECT_TRUE(Player.Enabled());
    EXPECT_LT(Player.GetPosition(), Player.GetStopPosition());
    Player.Stop();
}

// The owner learns of the end of a row from OnEnded, not by watching the positions: it runs once
// the player has stopped by itself at the end, and never for a stop, nor while Loop plays on.
TEST_F(PlayerFixture, OnEndedTellsOfTheFilesEndOnly) {
    int ended = 0;
    Player.SetOnEnded([&](TALStage& sender) {
        EXPECT_EQ(&sender, &Player);
        EXPECT_FALSE(Player.Enabled()) << "stopped by itself first";
        EXPECT_EQ(Player.GetPosition(), Player.GetStopPosition());
        ++ended;
    });
    Play("e.wav", 0.3);
    ASSERT_TRUE(RunToEnd());
    Poster.Drain();
    EXPECT_EQ(ended, 1);

    // Stopped before its end.
    Play("f.wav", 2.0);
    ASSERT_TRUE(Sink.WaitCount<TOWSuppliedBufferOperation>(3));
    Player.Stop();
    Poster.Drain();
    EXPECT_EQ(ended, 1) << "a stop is no end";

    // Looping past the end twice.
    Sink.Clear();
    Player.SetLoop(true);
    Play("l.wav", 0.2);
    ASSERT_TRUE(Poster.RunUntil([&] { return Sink.Frames() >= 2 * 44100 / 5 + 4410; }));
    Player.Stop();
    Poster.Drain();
    EXPECT_EQ(ended, 1) << "a looping file never ends";
}

TEST_F(PlayerFixture, PauseAndResume) {
    // Pause while stopped does nothing; Resume while not paused does nothing.
    Player.Pause();
    EXPECT_FALSE(Player.Paused());
    Player.Resume();
    EXPECT_TRUE(Sink.Log().empty());

    Play("z.wav", 1.0);
    ASSERT_TRUE(Sink.WaitCount<TOWSuppliedBufferOperation>(3));
    Player.Pause();
    EXPECT_TRUE(Player.Paused());
    EXPECT_EQ(Sink.Count<TOWSLPauseOperation>(), 1u);
    const std::int64_t held = Player.GetPosition();
    const std::size_t blocks = Sink.Count<TOWSuppliedBufferOperation>();
    EXPECT_FALSE(Sink.WaitCount<TOWSuppliedBufferOperation>(blocks + 3, 300ms))
        << "blocks kept coming while paused";
    EXPECT_NEAR(static_cast<double>(Player.GetPosition()), static_cast<double>(held), 10'000.0);
    const std::size_t resumes = Sink.Count<TOWSLResumeOperation>();
    Player.Resume();
    EXPECT_FALSE(Player.Paused());
    EXPECT_EQ(Sink.Count<TOWSLResumeOperation>(), resumes + 1);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Sink.Frames(), 44100u);
}

// What waits downstream is told to go when the player moves or is stopped, and the device is held
// with a pause: a pause, a seek and a stop are heard at once. The end of a file drops nothing.
TEST_F(PlayerFixture, PauseHoldsTheDeviceSeekAndStopDropWhatWaitsTheEndDropsNothing) {
    Play("d.wav", 2.0);
    ASSERT_TRUE(Sink.WaitCount<TOWSuppliedBufferOperation>(3));
    Player.Pause();
    Player.Resume();
    std::vector<int> holds; // 1 = hold, 0 = go on, -1 = the pause itself
    for (const auto& n : Sink.Log()) {
        if (n->Is<TOWSLPauseOperation>())
            holds.push_back(-1);
        else if (const auto* hold = n->As<HoldDeviceOperation>())
            holds.push_back(hold->Hold ? 1 : 0);
    }
    EXPECT_EQ(holds, (std::vector<int>{-1, 1, 0}));
    EXPECT_EQ(Sink.Count<DropQueuedOperation>(), 0u);
    Player.Seek(10'000'000);
    EXPECT_EQ(Sink.Count<DropQueuedOperation>(), 1u);
    Player.Stop();
    EXPECT_EQ(Sink.Count<DropQueuedOperation>(), 2u);

    Play("e.wav", 0.3);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Sink.Count<DropQueuedOperation>(), 2u);
}

TEST_F(PlayerFixture, SeekWhileStoppedOpensTheFileAndStartRewinds) {
    Player.SetFileName(Wav("k.wav", 44100, 2, 16, 1.0));
    EXPECT_EQ(Player.GetStopPosition(), 0);
    Player.Seek(5'000'000);
    EXPECT_EQ(Player.GetPosition(), 5'000'000);
    EXPECT_EQ(Player.GetStopPosition(), 10'000'000);
    EXPECT_FALSE(Player.Enabled());
    EXPECT_TRUE(Sink.Log().empty()) << "seeking sends nothing";
    Player.Start();
    ASSERT_TRUE(Sink.WaitCount<TOWSuppliedBufferOperation>(1));
    const auto log = Sink.Log();
    EXPECT_EQ(log[IndexOf<TOWSuppliedBufferOperation>(log)]
                  ->As<TOWSuppliedBufferOperation>()
                  ->Buffer()
                  .TimeStamp()
                  .Start,
              0);
    // Seeking while playing continues from there.
    Player.Seek(8'000'000);
    Sink.Clear();
    ASSERT_TRUE(RunToEnd());
    const auto after = Sink.Log();
    const std::size_t first = IndexOf<TOWSuppliedBufferOperation>(after);
    ASSERT_LT(first, after.size());
    EXPECT_GE(after[first]->As<TOWSuppliedBufferOperation>()->Buffer().TimeStamp().Start, 7'900'000);
    EXPECT_LE(Sink.Frames(), 44100u * 25 / 100);
}

// A different file while enabled and RestartOnNewFile false: no stop, and no new announcement when
// the format stays; a stop and a new announcement when it changes.
TEST_F(PlayerFixture, NewFileWithoutRestartComparesTheFormat) {
    Player.SetRestartOnNewFile(false);
    Play("a.wav", 1.0);
    ASSERT_TRUE(Sink.WaitCount<TOWSuppliedBufferOperation>(2));
    Player.SetFileName(Wav("b.wav", 44100, 2, 16, 0.2));
    EXPECT_TRUE(Player.Enabled());
    EXPECT_EQ(Sink.Count<TOWStartWaveOperation>(), 1u);
    EXPECT_EQ(Sink.Count<TOWStopOperation>(), 0u);
    Player.SetFileName(Wav("c.wav", 22050, 1, 16, 0.2));
    const auto log = Sink.Log();
    EXPECT_EQ(Sink.Count<TOWStartWaveOperation>(), 2u);
    const std::size_t stop = IndexOf<TOWStopOperation>(log);
    ASSERT_LT(stop, log.size());
    EXPECT_FALSE(log[stop]->Is<TOWEndStopOperation>());
    EXPECT_EQ(IndexOf<TOWStartWaveOperation>(log, stop), stop + 1);
    ASSERT_TRUE(RunToEnd());
    // Without RestartOnNewFile the end of the file announces nothing.
    EXPECT_EQ(Sink.Count<TOWEndStopOperation>(), 0u);
}

TEST_F(PlayerFixture, NewFileWhileStoppedClosesTheChain) {
    Player.SetFileName(Wav("a.wav", 44100, 2, 16, 0.5));
    Player.Seek(1'000'000);
    EXPECT_EQ(Player.GetStopPosition(), 5'000'000);
    Player.SetFileName(Wav("b.wav", 44100, 2, 16, 0.2));
    EXPECT_EQ(Player.GetStopPosition(), 0);
    EXPECT_EQ(Player.GetPosition(), 0);
}

TEST_F(PlayerFixture, QueryFromDownstreamWhileStoppedIsAnsweredWithIgnore) {
    auto query = MakeNotify<TOWQueryStreamOperation>();
    Sink.In.NotifyUpstream(query);
    EXPECT_EQ(Sink.Count<TOWIgnoreStreamOperation>(), 1u);
}

TEST(PlayerLifetime, DestroyingWhilePlayingSendsAStop) {
    TempDir dir;
    WriteSineWav(dir / "d.wav", 44100, 2, 16, 1.0);
    ManualPoster poster;
    RecordingSink sink;
    {
        TALDSAudioPlayer player(poster);
        player.OutputPin().Connect(sink.In);
        player.SetFileName((dir / "d.wav").string());
        player.Start();
        ASSERT_TRUE(sink.WaitCount<TOWSuppliedBufferOperation>(2));
    }
    const auto log = sink.Log();
    EXPECT_TRUE(log.back()->Is<TOWStopOperation>());
    EXPECT_EQ(IndexOf<TOWEndStopOperation>(log), log.size()) << "destruction does not announce an end stop";
    poster.Drain(); // whatever the player posted does nothing now
}

// A sink that claims the pump request paces the player: no block without a tick, one per tick.
TEST_F(PlayerFixture, APacingSinkReleasesOneChunkPerTick) {
    Sink.ClaimPumpRequests = true;
    Play("t.wav", 1.0);
    EXPECT_FALSE(Sink.WaitCount<TOWSuppliedBufferOperation>(1, 300ms));
    for (int i = 0; i < 4; ++i)
        Sink.In.NotifyUpstream(MakeNotify<TOWMasterPumpOperation>(&Sink));
    ASSERT_TRUE(Sink.WaitCount<TOWSuppliedBufferOperation>(4));
    EXPECT_FALSE(Sink.WaitCount<TOWSuppliedBufferOperation>(5, 300ms));
    // A tick naming another stage is not taken.
    Sink.In.NotifyUpstream(MakeNotify<TOWMasterPumpOperation>(&Player));
    EXPECT_FALSE(Sink.WaitCount<TOWSuppliedBufferOperation>(5, 300ms));
    Player.Stop();
}

// A pacer that tells what it took holds frames of the last file when the next one, of another
// format, starts: they are counted as frames, so once it has taken them the new file flows. Here the
// first file ends before the pacer took anything (all of it then waits with the pacer), and the
// join offered to the second is refused for its format, as when the window plays a list's rows.
TEST_F(PlayerFixture, AFileOfAnotherFormatFollowsWhatThePacerStillHoldsOfTheLastOne) {
    const struct {
        const char* Case;
        unsigned Rate, Channels, Bits;
    } cases[] = {
        {"fewer bytes a frame", 44100, 1, 16},
        {"more bytes a frame", 22050, 2, 24},
    };
    const std::string first = Wav("first.wav", 44100, 2, 16, 0.2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const std::string second =
            Wav("second" + std::to_string(c.Bits) + ".wav", c.Rate, c.Channels, c.Bits, 0.3);
        // A player of its own: one that a pacer has taken from waits for it at the end of a file.
        RecordingSink pacer;
        pacer.ClaimPumpRequests = true;
        pacer.ClaimTellsTaken = true;
        TALDSAudioPlayer player{Poster};
        player.OutputPin().Connect(pacer.In);
        player.SetNextFileName(second);
        player.SetFileName(first);
        player.Start();
        ASSERT_TRUE(Poster.RunUntil([&] { return !player.Enabled(); }))
            << "the first file ends without the pacer taking any of it";
        ASSERT_EQ(pacer.Frames(), 8820u);

        player.SetNextFileName(first); // refused too, at the second file's end
        player.SetFileName(second);
        player.Start();
        // The pacer takes what it was given, a block at most at a time, whatever its format.
        std::size_t taken = 0;
        const bool ended = Poster.RunUntil([&] {
            for (std::size_t held = pacer.Frames() - taken; held > 0; held = pacer.Frames() - taken) {
                const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(held, 1024));
                pacer.In.NotifyUpstream(MakeNotify<TOWMasterPumpOperation>(&pacer, frames));
                taken += frames;
            }
            return !player.Enabled();
        });
        std::size_t secondFrames = 0;
        for (const auto& op : pacer.Log())
            if (const auto* b = op->As<TOWSuppliedBufferOperation>();
                b && b->Buffer().Channels() == c.Channels && b->Buffer().SampleRate() == c.Rate)
                secondFrames += b->Buffer().SampleCount();
        EXPECT_TRUE(ended) << "the second file never ended; " << secondFrames << " frames of it came";
        EXPECT_EQ(secondFrames, c.Rate * 3 / 10) << "the whole second file reached the pacer";
        EXPECT_EQ(player.FileName(), second);
        EXPECT_EQ(player.GetPosition(), player.GetStopPosition());
        player.Stop();
        player.OutputPin().Disconnect(pacer.In);
    }
}

} // namespace
} // namespace kelvaton::test

namespace kelvaton::test {
namespace {

// A stage that drives the player's state pins and clock pin, as another component could.
class Remote : public TALStage {
public:
    Remote() : FileName(*this), Enable(*this, false), Pause(*this, false), Clock(*this) {}
    ~Remote() override { DisconnectAll(); }
    TOWTextSourcePin FileName;
    TOWBoolSourcePin Enable;
    TOWBoolSourcePin Pause;
    TALOWAudioSourcePin Clock; // every notification it sends is one tick
};

TEST_F(PlayerFixture, StatePinsDriveThePlayerOnTheMainThread) {
    Remote remote;
    remote.FileName.Connect(Player.FileNamePin());
    remote.Enable.Connect(Player.EnablePin());
    remote.Pause.Connect(Player.PausePin());
    Poster.Drain(); // the values replayed at connection

    remote.FileName.SetValue(Wav("pin.wav", 44100, 2, 16, 0.3));
    remote.Enable.SetValue(true);
    EXPECT_FALSE(Player.Enabled()) << "pin values are taken on the main thread, not on the sender's";
    Poster.Drain();
    EXPECT_TRUE(Player.Enabled());
    ASSERT_TRUE(Sink.WaitCount<TOWSuppliedBufferOperation>(2));
    remote.Pause.SetValue(true);
    Poster.Drain();
    EXPECT_TRUE(Player.Paused());
    remote.Pause.SetValue(false);
    Poster.Drain();
    EXPECT_FALSE(Player.Paused());
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Sink.Frames(), 44100u * 3 / 10);
}

// With an external clock the decoder advances only on ticks of ClockPin, and no start-pump is sent.
TEST_F(PlayerFixture, ExternalClockReleasesOneChunkPerTick) {
    Remote remote;
    remote.Clock.Connect(Player.ClockPin());
    Player.SetClockSource(TSLClockSource::csExternal);
    Play("x.wav", 1.0);
    EXPECT_EQ(Sink.Count<TOWStartPumpOperation>(), 0u);
    EXPECT_FALSE(Sink.WaitCount<TOWSuppliedBufferOperation>(1, 300ms));
    for (int i = 0; i < 3; ++i)
        remote.Clock.Notify(MakeNotify<TOWSLResumeOperation>());
    ASSERT_TRUE(Sink.WaitCount<TOWSuppliedBufferOperation>(3));
    EXPECT_FALSE(Sink.WaitCount<TOWSuppliedBufferOperation>(4, 300ms));
    // Back to the internal clock: the rest of the file flows by itself.
    Player.SetClockSource(TSLClockSource::csInternal);
    ASSERT_TRUE(RunToEnd());
    remote.Clock.Disconnect(Player.ClockPin());
}

} // namespace
} // namespace kelvaton::test
