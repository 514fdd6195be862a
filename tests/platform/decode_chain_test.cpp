// The GStreamer decoding chain with real files: formats, every byte delivered with its times,
// end of stream, positions, seeking, stopping, credit gating and the errors of bad input.

#include "platform/BadAudioFiles.h"
#include "platform/ChainError.h"
#include "platform/DecodeChain.h"
#include "platform/FrameRing.h"
#include "platform/SoundTestSupport.h"
#include "support/NamedPipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelvaton::test {
namespace {

using namespace std::chrono_literals;

// Everything the chain hands out, with waits on it.
class Collector {
public:
    DecodeChain::Callbacks Callbacks() {
        DecodeChain::Callbacks c;
        c.OnChunk = [this](const std::uint8_t* data, std::size_t bytes, std::int64_t start,
                           std::int64_t end) {
            std::lock_guard lock(Mutex);
            Bytes.insert(Bytes.end(), data, data + bytes);
            Times.emplace_back(start, end);
            Arrivals.push_back(std::chrono::steady_clock::now());
            Changed.notify_all();
        };
        c.OnEndOfStream = [this] {
            std::lock_guard lock(Mutex);
            Ended = true;
            Changed.notify_all();
        };
        c.OnError = [this](const std::string& text, std::uint32_t) {
            std::lock_guard lock(Mutex);
            Errors.push_back(text);
            Changed.notify_all();
        };
        return c;
    }
    bool WaitEnd(std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, timeout, [&] { return Ended; });
    }
    bool WaitChunks(std::size_t n, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, timeout, [&] { return Times.size() >= n; });
    }
    std::size_t ChunkCount() {
        std::lock_guard lock(Mutex);
        return Times.size();
    }

    std::mutex Mutex; // guards everything below; taken by the chain's threads and the test
    std::condition_variable Changed;
    std::vector<std::uint8_t> Bytes;
    std::vector<std::pair<std::int64_t, std::int64_t>> Times;
    std::vector<std::chrono::steady_clock::time_point> Arrivals;
    std::vector<std::string> Errors;
    bool Ended = false;
};

class DecodeWav : public ::testing::TestWithParam<WavFormatCase> {};

// Every format of the table comes out in its own width, rate and layout, byte for byte, with
// times that run from 0 to the end without gaps, and the end is reported with position = length.
TEST_P(DecodeWav, DeliversEveryFrameWithItsTimes) {
    const WavFormatCase wc = GetParam();
    TempDir dir;
    const auto path = dir / "tone.wav";
    const std::size_t frames = wc.Rate / 5; // 0.2 s
    auto value = [](std::size_t f, unsigned c) { return std::sin(0.01 * static_cast<double>(f) + c) * 0.8; };
    WriteWav(path, wc.Rate, wc.Channels, wc.Bits, frames, value);

    Collector got;
    auto chain = DecodeChain::Open(path.string(), got.Callbacks());
    const DecodedFormat& format = chain->Format();
    EXPECT_EQ(format.Channels, wc.Channels);
    EXPECT_EQ(format.SampleRate, wc.Rate);
    EXPECT_EQ(format.Bits, wc.Bits);
    EXPECT_EQ(format.ValidBits, wc.Bits);
    EXPECT_EQ(format.ChannelMask, wc.Channels == 1 ? 1u : 3u);
    EXPECT_TRUE(chain->Seekable());
    EXPECT_EQ(chain->Duration(), static_cast<std::int64_t>(frames) * 10'000'000 / wc.Rate);
    EXPECT_EQ(chain->Position(), 0);

    ASSERT_TRUE(chain->Run());
    ASSERT_TRUE(got.WaitEnd());
    std::lock_guard lock(got.Mutex);
    const std::size_t bytesPerSample = wc.Bits / 8;
    ASSERT_EQ(got.Bytes.size(), frames * wc.Channels * bytesPerSample);
    // The samples are the file's own: compare a few frames spread over the file.
    for (std::size_t f = 0; f < frames; f += frames / 7) {
        for (unsigned c = 0; c < wc.Channels; ++c) {
            const std::size_t at = (f * wc.Channels + c) * bytesPerSample;
            std::uint32_t raw = 0;
            for (std::size_t b = 0; b < bytesPerSample; ++b)
                raw |= std::uint32_t{got.Bytes[at + b]} << (8 * b);
            const std::uint32_t want = static_cast<std::uint32_t>(SampleValue(value(f, c), wc.Bits)) &
                                       (bytesPerSample == 4 ? 0xFFFFFFFFu : (1u << (8 * bytesPerSample)) - 1);
            ASSERT_EQ(raw, want) << "frame " << f << " channel " << c;
        }
    }
    ASSERT_FALSE(got.Times.empty());
    EXPECT_EQ(got.Times.front().first, 0);
    for (std::size_t i = 1; i < got.Times.size(); ++i)
        EXPECT_NEAR(got.Times[i].first, got.Times[i - 1].second, 1) << "chunk " << i;
    EXPECT_NEAR(got.Times.back().second, chain->Duration(), 1);
    EXPECT_EQ(chain->Position(), chain->Duration());
    EXPECT_TRUE(got.Errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeWav,
                         ::testing::Values(WavFormatCase{22050, 1, 8}, WavFormatCase{22050, 2, 16},
                                           WavFormatCase{44100, 1, 16}, WavFormatCase{44100, 2, 16},
                                           WavFormatCase{44100, 2, 24}, WavFormatCase{48000, 2, 8},
                                           WavFormatCase{48000, 1, 24}, WavFormatCase{48000, 2, 16}),
                         WavFormatCaseName);

TEST(DecodeMp3, DecodesToSixteenBitAtTheFilesRate) {
    TempDir dir;
    WriteSineWav(dir / "tone.wav", 44100, 2, 16, 0.5);
    ASSERT_TRUE(MakeMp3(dir / "tone.wav", dir / "tone.mp3"));
    Collector got;
    auto chain = DecodeChain::Open((dir / "tone.mp3").string(), got.Callbacks());
    EXPECT_EQ(chain->Format().Channels, 2u);
    EXPECT_EQ(chain->Format().SampleRate, 44100u);
    EXPECT_EQ(chain->Format().Bits, 16u);
    EXPECT_NEAR(static_cast<double>(chain->Duration()), 5'000'000.0, 600'000.0);
    ASSERT_TRUE(chain->Run());
    ASSERT_TRUE(got.WaitEnd());
    EXPECT_EQ(chain->Position(), chain->Duration());
    std::lock_guard lock(got.Mutex);
    EXPECT_GT(got.Bytes.size(), 44100u * 4 * 4 / 10);
}

// lame writes no Info header at speech bit rates (MPEG-2 mono frames): GStreamer's parser knows
// such a file's length only at its end, so the chain measures it from the frames before it plays.
TEST(DecodeMp3, ASpeechFileWithoutInfoHeaderHasItsLengthFromTheStart) {
    TempDir dir;
    WriteSineWav(dir / "speech.wav", 44100, 1, 16, 1.5);
    ASSERT_EQ(std::system(("lame --quiet -m m -b 32 '" + (dir / "speech.wav").string() + "' '" +
                           (dir / "speech.mp3").string() + "'")
                              .c_str()),
              0);
    Collector got;
    auto chain = DecodeChain::Open((dir / "speech.mp3").string(), got.Callbacks());
    const std::int64_t before = chain->Duration();
    EXPECT_NEAR(static_cast<double>(before), 15'670'000.0, 50'000.0);
    EXPECT_FALSE(chain->EndReached());
    ASSERT_TRUE(chain->Run());
    ASSERT_TRUE(got.WaitEnd());
    EXPECT_TRUE(chain->EndReached());
    EXPECT_NEAR(static_cast<double>(chain->Duration()), static_cast<double>(before), 10'000.0)
        << "the decoder's own count at the end agrees to the millisecond";
    EXPECT_EQ(chain->Position(), chain->Duration());
}

// A file that is not there, a folder, a device, an empty file, random bytes and a header cut short:
// each is a ChainError with the player's text, and nothing is ever delivered.
class DecodeBadInput : public ::testing::TestWithParam<BadAudioFile> {};

TEST_P(DecodeBadInput, FailsWithThePlayersText) {
    TempDir dir;
    const std::string path = GetParam().Make(dir);
    Collector got;
    try {
        auto chain = DecodeChain::Open(path, got.Callbacks());
        FAIL() << "opened " << path;
    } catch (const ChainError& e) {
        if (GetParam().CannotOpen) {
            EXPECT_EQ(std::string(e.what()), "Can't open file : " + path + " .");
            EXPECT_NE(e.Code(), 0u);
        } else {
            EXPECT_EQ(std::string(e.what()), "Can't connect audio sample grabber input pin.");
            EXPECT_EQ(e.Code(), 0u);
        }
    }
    EXPECT_EQ(got.ChunkCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Inputs, DecodeBadInput, ::testing::ValuesIn(BadAudioFiles()), CaseName());

// A named pipe is no file to play: refused at once like a file that cannot be opened, without
// waiting for something to write to it.
TEST(DecodeNamedPipe, IsRefusedWithoutWaitingForAWriter) {
    TempDir dir;
    NamedPipe pipe(dir / "x.mp3");
    ASSERT_TRUE(pipe.Made);
    Collector got;
    try {
        auto chain = DecodeChain::Open(pipe.string(), got.Callbacks());
        FAIL() << "opened " << pipe.string();
    } catch (const ChainError& e) {
        EXPECT_EQ(std::string(e.what()), "Can't open file : " + pipe.string() + " .");
        EXPECT_NE(e.Code(), 0u);
    }
    EXPECT_FALSE(pipe.Blocked()) << "the chain waited in open() for a writer";
    EXPECT_EQ(got.ChunkCount(), 0u);
}

// A WAV whose data stops before its header says: what is there plays, and the end is still
// reported with position = length, so a player notices the end of the track.
TEST(DecodeTruncatedData, PlaysWhatIsThereAndEnds) {
    TempDir dir;
    WriteSineWav(dir / "full.wav", 44100, 2, 16, 0.4);
    std::filesystem::resize_file(dir / "full.wav", 44 + 44100 * 4 / 10);
    Collector got;
    auto chain = DecodeChain::Open((dir / "full.wav").string(), got.Callbacks());
    ASSERT_TRUE(chain->Run());
    ASSERT_TRUE(got.WaitEnd());
    EXPECT_EQ(chain->Position(), chain->Duration());
    std::lock_guard lock(got.Mutex);
    EXPECT_EQ(got.Bytes.size(), 44100u * 4 / 10);
}

class DecodeControl : public ::testing::Test {
protected:
    void SetUp() override {
        WriteSineWav(Dir / "one.wav", 44100, 2, 16, 1.0);
        Chain = DecodeChain::Open((Dir / "one.wav").string(), Got.Callbacks());
    }
    // Waits for the end of the file; the bytes handed on by then, 0 when the end did not come.
    std::size_t BytesAtTheEnd() {
        if (!Got.WaitEnd())
            return 0;
        std::lock_guard lock(Got.Mutex);
        return Got.Bytes.size();
    }
    static constexpr std::size_t WholeFile = 44100 * 4; // one second of stereo 16-bit

    TempDir Dir;
    Collector Got;
    std::unique_ptr<DecodeChain> Chain;
};

TEST_F(DecodeControl, SeekWhilePausedStartsThereWhenRun) {
    ASSERT_TRUE(Chain->Seek(6'000'000));
    EXPECT_EQ(Chain->Position(), 6'000'000);
    EXPECT_EQ(Chain->Duration(), 10'000'000);
    ASSERT_TRUE(Chain->Run());
    ASSERT_TRUE(Got.WaitEnd());
    std::lock_guard lock(Got.Mutex);
    ASSERT_FALSE(Got.Times.empty());
    EXPECT_EQ(Got.Times.front().first, 6'000'000);
    EXPECT_EQ(Got.Bytes.size(), 44100u * 4 * 4 / 10);
}

// The cheap position progress is computed from: the seek's target until a chunk is handed on,
// then the end of the last chunk handed on, and the length at the end.
TEST_F(DecodeControl, PlayedPositionFollowsTheChunksHandedOn) {
    ASSERT_TRUE(Chain->Seek(2'000'000));
    EXPECT_EQ(Chain->PlayedPosition(), 2'000'000);
    ASSERT_TRUE(Chain->Run());
    ASSERT_TRUE(Got.WaitChunks(3));
    Chain->Stop();
    {
        std::lock_guard lock(Got.Mutex);
        EXPECT_EQ(Chain->PlayedPosition(), Got.Times.back().second);
    }
    EXPECT_NEAR(static_cast<double>(Chain->PlayedPosition()), static_cast<double>(Chain->Position()),
                500'000.0);
    ASSERT_TRUE(Chain->Run());
    ASSERT_TRUE(Got.WaitEnd());
    EXPECT_EQ(Chain->PlayedPosition(), Chain->Duration());
}

TEST_F(DecodeControl, StopKeepsThePositionAndDeliversNothingMore) {
    ASSERT_TRUE(Chain->Run());
    ASSERT_TRUE(Got.WaitChunks(3));
    Chain->Stop();
    const std::size_t chunks = Got.ChunkCount();
    const std::int64_t at = Chain->Position();
    EXPECT_GT(at, 0);
    EXPECT_LT(at, 10'000'000);
    // Restarting from the beginning after a stop plays the whole file again.
    ASSERT_TRUE(Chain->Seek(0));
    {
        std::lock_guard lock(Got.Mutex);
        EXPECT_EQ(Got.Times.size(), chunks) << "a chunk arrived after Stop()";
        Got.Bytes.clear();
        Got.Times.clear();
    }
    ASSERT_TRUE(Chain->Run());
    ASSERT_TRUE(Got.WaitEnd());
    std::lock_guard lock(Got.Mutex);
    EXPECT_EQ(Got.Times.front().first, 0);
    EXPECT_EQ(Got.Bytes.size(), 44100u * 4);
}

TEST_F(DecodeControl, LoopingBySeekingToZeroAfterTheEnd) {
    ASSERT_TRUE(Chain->Seek(9'000'000));
    ASSERT_TRUE(Chain->Run());
    ASSERT_TRUE(Got.WaitEnd());
    EXPECT_EQ(Chain->Position(), Chain->Duration());
    {
        std::lock_guard lock(Got.Mutex);
        Got.Ended = false;
        Got.Bytes.clear();
    }
    ASSERT_TRUE(Chain->Seek(0));
    EXPECT_LT(Chain->Position(), 1'000'000);
    ASSERT_TRUE(Chain->Run());
    EXPECT_EQ(BytesAtTheEnd(), WholeFile);
}

// Seeking while the chain runs: once the seek has begun nothing of the old place comes, and the
// first chunks of the new place (which may arrive before Seek() has returned) are all there, from
// the target on, each following the last.
TEST_F(DecodeControl, SeekWhileRunningHandsOnTheNewPlaceOnlyAndLosesNothingOfIt) {
    DecodeChain::Callbacks callbacks = Got.Callbacks();
    int begun = 0;
    callbacks.OnSeekBegins = [&] {
        std::lock_guard lock(Got.Mutex);
        ++begun;
        Got.Bytes.clear();
        Got.Times.clear();
    };
    Chain = DecodeChain::Open((Dir / "one.wav").string(), callbacks);
    ASSERT_TRUE(Chain->Run());
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(Got.WaitChunks(2));
        const std::int64_t target = 2'000'000 + round * 100'000;
        ASSERT_TRUE(Chain->Seek(target));
        ASSERT_TRUE(Got.WaitChunks(4));
        std::lock_guard lock(Got.Mutex);
        ASSERT_EQ(begun, round + 1);
        ASSERT_EQ(Got.Times.front().first, target) << "round " << round;
        for (auto t = Got.Times.begin() + 1; t != Got.Times.end(); ++t)
            ASSERT_EQ(t->first, (t - 1)->second) << "round " << round;
    }
}

// From the start of a seek until its flush, every chunk of the old place is dropped at once, so
// the decoder races through the rest of the file and may reach its end first. That end belongs to
// the place being left: the client must not take the file for ended (the player would move on to
// the next song right after the seek).
TEST_F(DecodeControl, TheEndReachedByTheOldPlaceDuringASeekIsNotTold) {
    // Decoding ahead (the player's way): the decoder is as fast as it can be, not held to the clock.
    WriteSineWav(Dir / "long.wav", 44100, 2, 16, 20.0);
    constexpr std::size_t Limit = 44100 * 4 / 2; // half a second
    FrameRing ring;
    ring.Reserve(4 * Limit);
    DecodeChain::Callbacks callbacks = Got.Callbacks();
    callbacks.Ring = &ring;
    callbacks.OnFrames = [this] {
        std::lock_guard lock(Got.Mutex);
        Got.Times.emplace_back(0, 0);
        Got.Changed.notify_all();
    };
    // The seek is held where the race is, long enough for the old place to be run to its end.
    callbacks.OnSeekBegins = [&] {
        ring.DropUnread();
        Got.WaitEnd(1s);
        std::lock_guard lock(Got.Mutex);
        Got.Times.clear(); // from here on: chunks of the new place
    };
    Chain = DecodeChain::Open((Dir / "long.wav").string(), callbacks);
    Chain->SetRunAhead(Limit);
    ASSERT_TRUE(Chain->Run());
    ASSERT_TRUE(Got.WaitChunks(2));
    ASSERT_TRUE(Chain->Seek(100'000'000));
    ASSERT_TRUE(Got.WaitChunks(2)) << "the new place plays";
    EXPECT_FALSE(Got.WaitEnd(300ms)) << "told of an end that the seek left behind";
    EXPECT_FALSE(Chain->EndReached());
}

// Credits hold the decoder back: without them nothing comes, each credit lets one chunk through,
// and ungating lets the rest flow.
TEST_F(DecodeControl, CreditGatingReleasesOneChunkPerCredit) {
    Chain->SetCreditGated(true);
    ASSERT_TRUE(Chain->Run());
    EXPECT_FALSE(Got.WaitChunks(1, 300ms));
    Chain->AddCredit();
    Chain->AddCredit();
    ASSERT_TRUE(Got.WaitChunks(2));
    EXPECT_FALSE(Got.WaitChunks(3, 300ms));
    Chain->SetCreditGated(false);
    EXPECT_EQ(BytesAtTheEnd(), WholeFile);
}

// Running ahead into a ring with nobody taking anything, no more than the limit (and the chunk
// that reaches it) is written, from the first moment of the run: a decoder let free while the
// pipeline starts to play would run a short file to its end at once. Taking from the ring lets
// the decoder go on, in a burst once the backlog is down to three quarters of the limit.
TEST_F(DecodeControl, RunningAheadHandsOnNoMoreThanTheLimitFromTheStart) {
    constexpr std::size_t Limit = 44100 * 4 / 10; // 100 ms of the file
    for (int start = 0; start < 10; ++start) {
        FrameRing ring;
        ring.Reserve(4 * Limit);
        Collector got;
        DecodeChain::Callbacks callbacks = got.Callbacks();
        callbacks.Ring = &ring;
        callbacks.OnFrames = [&got] {
            std::lock_guard lock(got.Mutex);
            got.Times.emplace_back(0, 0);
            got.Changed.notify_all();
        };
        auto chain = DecodeChain::Open((Dir / "one.wav").string(), callbacks);
        chain->SetRunAhead(Limit);
        ASSERT_TRUE(chain->Run());
        ASSERT_TRUE(got.WaitChunks(1));
        EXPECT_FALSE(got.WaitEnd(200ms)) << "start " << start;
        std::size_t chunks = 0;
        {
            std::lock_guard lock(got.Mutex);
            chunks = got.Times.size();
        }
        const std::size_t chunk = ring.UnreadBytes() / chunks + 1;
        EXPECT_LE(ring.Backlog(), Limit + chunk) << "start " << start;
        if (start > 0)
            continue;
        // The consumer reads and its pacer takes: the decoder goes on to the end.
        std::vector<std::uint8_t> out(4 * Limit);
        std::size_t total = 0;
        while (!got.WaitEnd(0ms) || !ring.Empty()) {
            if (const auto mark = ring.Read(out.data(), out.size())) {
                total += mark->Bytes;
                ring.Taken(mark->Bytes);
                chain->Consumed();
            } else {
                got.WaitChunks(got.ChunkCount() + 1, 50ms);
            }
        }
        EXPECT_EQ(total, WholeFile);
    }
}

// The client is told of a chunk with no lock of the chain held: while it is being told, another
// thread can drive the chain (here: give a credit), so a client may wait on its own threads there.
TEST_F(DecodeControl, ClientsAreToldWithNoLockOfTheChainHeld) {
    DecodeChain::Callbacks callbacks = Got.Callbacks();
    std::mutex mutex;
    std::condition_variable told;
    bool credited = false;
    int calls = 0;
    bool creditedDuringTheCall = false;
    callbacks.OnChunk = [&](const std::uint8_t*, std::size_t, std::int64_t, std::int64_t) {
        std::unique_lock lock(mutex);
        ++calls;
        told.notify_all();
        if (calls == 1)
            creditedDuringTheCall = told.wait_for(lock, 10s, [&] { return credited; });
    };
    Chain = DecodeChain::Open((Dir / "one.wav").string(), callbacks);
    Chain->SetCreditGated(true);
    Chain->AddCredit();
    ASSERT_TRUE(Chain->Run());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(told.wait_for(lock, 20s, [&] { return calls >= 1; }));
    }
    std::thread other([&] {
        Chain->AddCredit(); // takes the chain's delivery lock
        std::lock_guard lock(mutex);
        credited = true;
        told.notify_all();
    });
    other.join();
    std::unique_lock lock(mutex);
    // The credit given meanwhile lets the next chunk through, once the first call has returned.
    EXPECT_TRUE(told.wait_for(lock, 20s, [&] { return calls >= 2; }));
    EXPECT_TRUE(creditedDuringTheCall);
    lock.unlock();
    Chain.reset();
}

TEST_F(DecodeControl, PauseHoldsThePosition) {
    ASSERT_TRUE(Chain->Run());
    ASSERT_TRUE(Got.WaitChunks(2));
    ASSERT_TRUE(Chain->Pause());
    const std::int64_t held = Chain->Position();
    const std::size_t chunks = Got.ChunkCount();
    EXPECT_FALSE(Got.WaitChunks(chunks + 2, 300ms));
    EXPECT_NEAR(static_cast<double>(Chain->Position()), static_cast<double>(held), 1000.0);
    ASSERT_TRUE(Chain->Run());
    // Pausing in the middle of a decoded buffer loses none of it.
    EXPECT_EQ(BytesAtTheEnd(), WholeFile);
}

// The decoder's buffers (40 ms for this file) are handed on in pieces of at most 10 ms, each at
// its own time, so what follows receives the sound evenly: handed on whole, three pieces in four
// would come within a moment of the one before. A piece that came late is followed at once by
// those whose time has come meanwhile, so only most of them are asked to be spaced.
TEST_F(DecodeControl, BuffersAreHandedOnInTimedPiecesOfTenMs) {
    ASSERT_TRUE(Chain->Run());
    ASSERT_TRUE(Got.WaitEnd());
    std::lock_guard lock(Got.Mutex);
    ASSERT_GT(Got.Times.size(), 90u);
    EXPECT_EQ(Got.Bytes.size(), 44100u * 4);
    std::size_t spaced = 0;
    for (std::size_t i = 0; i < Got.Times.size(); ++i) {
        const auto [start, end] = Got.Times[i];
        EXPECT_LE(end - start, 100'000) << "piece " << i;
        if (i > 0) {
            EXPECT_EQ(start, Got.Times[i - 1].second) << "piece " << i;
            if (Got.Arrivals[i] - Got.Arrivals[i - 1] >= 5ms)
                ++spaced;
        }
    }
    EXPECT_GT(spaced, Got.Times.size() / 2);
}

TEST_F(DecodeControl, DestroyingWhilePlayingReturns) {
    ASSERT_TRUE(Chain->Run());
    ASSERT_TRUE(Got.WaitChunks(1));
    Chain.reset();
    SUCCEED();
}

} // namespace
} // namespace kelvaton::test
