// An MP3 whose encoder delay and padding are noted only in iTunes' "iTunSMPB" comment plays exactly
// its recording: the priming and the padding are cut, positions and seeks count from the first
// frame of the recording, and a file whose LAME tag GStreamer cuts already is not cut twice. An
// M4A's note of them is read from its edit list or its iTunes item, and the item's is cut too.

#include "platform/DecodeChain.h"
#include "platform/EncoderGap.h"
#include "platform/Mp4EncoderGap.h"
#include "platform/Mp4Fixtures.h"
#include "platform/SoundTestSupport.h"
#include "tags/TagBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <numbers>

namespace kelvaton::test {
namespace {

using namespace std::chrono_literals;

// The reader takes the second field as the frames to skip and the fourth as the frames to keep;
// the third, the padding, appears in no expected result. The rows in turn vary the key, the digits
// and the number and size of the fields.
TEST(ItunesEncoderGap, ReadsThePrimingAndTheRecordingsFramesOfItsOwnCommentOnly) {
    // In decimal the fields are 1105 frames of priming (0x451), 551 of padding (0x227) and 88200
    // of recording (0x15888), two seconds at 44100 Hz. They add up to 89856, exactly 78 MP3 frames
    // of 1152.
    const std::string value = " 00000000 00000451 00000227 0000000000015888 00000000 00000000";
    // The row with lower-case digits also stops after its fourth field, so four fields are enough
    // while three are not. The bounds show in the refused rows: a field of 20 digits, a recording
    // of 0 frames and a priming of 0x100000 (1048576) frames each give no gap at all, not a
    // clipped one.
    const struct {
        const char* Case;
        std::string Comment;
        std::optional<EncoderGap> Expected;
    } cases[] = {
        {"with a language", "iTunSMPB[eng]=" + value, EncoderGap{0x451, 0x15888}},
        {"without a language", "iTunSMPB=" + value, EncoderGap{0x451, 0x15888}},
        {"the key in other letters", "ITUNSMPB[en]=" + value, EncoderGap{0x451, 0x15888}},
        {"lower-case digits", "iTunSMPB= 00000000 0000045a 00000227 000000000001588f",
         EncoderGap{0x45a, 0x1588f}},
        {"another comment", "iTunNORM[eng]=" + value, std::nullopt},
        {"no key", value, std::nullopt},
        {"too few fields", "iTunSMPB= 00000000 00000451 00000227", std::nullopt},
        {"not hexadecimal", "iTunSMPB= 00000000 0000045G 00000227 0000000000015888", std::nullopt},
        {"a field too long", "iTunSMPB= 00000000 00000451 00000227 00000000000000015888", std::nullopt},
        {"no recording", "iTunSMPB= 00000000 00000451 00000227 0000000000000000", std::nullopt},
        {"a priming beyond any encoder's", "iTunSMPB= 00000000 00100000 00000227 0000000000015888",
         std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const auto got = ItunesEncoderGap(c.Comment);
        // This must stay an ASSERT: once both sides agree on having a value, c.Expected can be
        // dereferenced below whenever got holds one.
        ASSERT_EQ(got.has_value(), c.Expected.has_value());
        if (got) {
            EXPECT_EQ(got->Skip, c.Expected->Skip);
            EXPECT_EQ(got->Keep, c.Expected->Keep);
        }
    }
}

// Shared by the fixtures and the expected values of the decoding tests: a change here moves the
// seek targets too, which are written as 5'000'000 (0.5 s) beside Rate / 2.
constexpr unsigned Rate = 44100;
// That is 88323 frames, or 76.67 MP3 frames of 1152, so a decoder that hands on whole MP3 frames
// cannot hit this length by chance.
constexpr std::size_t Frames = 2 * Rate + 123; // not a whole number of MP3 frames
// What LAME's encoder and the decoder put before the recording.
constexpr std::size_t LameDelay = 576 + 529;

// A chirp from 300 Hz to 3 kHz: no two places of it look alike, so where a stretch of decoded
// sound sits in it is plain.
double Chirp(std::size_t frame) {
    const double t = static_cast<double>(frame) / Rate;
    const double seconds = static_cast<double>(Frames) / Rate;
    // The frequency is the slope of the phase, 300 + 2700 * t / seconds, which gives 300 Hz at the
    // start and 3000 Hz at the last frame; hence the 2 under the squared term. Frames past the end
    // are not clamped: the sweep simply goes on, so any index gives a value.
    return 0.5 * std::sin(2 * std::numbers::pi * (300 * t + (3000 - 300) * t * t / (2 * seconds)));
}

// Builds an ID3v2 comment frame: a zero encoding byte, the language, the key as the description, a
// zero byte, then the value. The key is a parameter so that a test can put the same numbers under
// a name that must be ignored.
std::string ItunesComment(std::size_t skip, std::size_t padding, std::size_t keep,
                          const std::string& key = "iTunSMPB") {
    char value[160];
    std::snprintf(value, sizeof value, " 00000000 %08zX %08zX %016zX 00000000 00000000 00000000 00000000",
                  skip, padding, keep);
    // The zero bytes are made as one-character strings because a "\0" literal would be taken as an
    // empty string and the separators would be lost.
    return Frame("COMM", std::string(1, '\0') + "eng" + key + std::string(1, '\0') + value);
}

// The chirp as an MP3 at 192 kbit/s, with or without LAME's tag, behind a tag of the given frames.
fs::path ChirpMp3(const fs::path& dir, bool lameTag, const std::string& frames) {
    // Encodes first and puts the tag in front of the finished bytes afterwards, so lame adds
    // nothing to the tag under test and the audio is the same with and without it. A failing lame
    // throws, which ends the test.
    const fs::path wav = dir / "chirp.wav";
    WriteWav(wav, Rate, 2, 16, Frames, [](std::size_t f, unsigned) { return Chirp(f); });
    const fs::path bare = dir / "bare.mp3";
    // lame's -t leaves out its own tag, the one GStreamer would cut by.
    const std::string command = std::string("lame --quiet -b 192 ") + (lameTag ? "" : "-t ") + "'" +
                                wav.string() + "' '" + bare.string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("lame failed");
    std::ifstream in(bare, std::ios::binary);
    const std::string audio((std::istreambuf_iterator<char>(in)), {});
    const fs::path mp3 = dir / "chirp.mp3";
    // With no frames the file starts directly with the audio, without even an empty tag. The
    // stream is a temporary, so it is flushed and closed at the end of this statement, before the
    // path is handed to a decoder.
    std::ofstream(mp3, std::ios::binary) << (frames.empty() ? std::string() : Id3v2Tag(frames)) << audio;
    return mp3;
}

// Left channel of what the chain handed on, with the first chunk's start.
struct Decoded {
    // Must be set before the chain runs, since the callback picks its sample layout by it.
    unsigned Bits = 16; // of each sample of the stereo stream: 16 or 32
    std::vector<double> Left;
    // -1 means that no chunk has come yet; 0 would not do, as it is the start expected of a whole
    // file.
    std::int64_t FirstStart = -1;
    std::int64_t LastEnd = -1;
    bool Ended = false;
    std::mutex Mutex;
    std::condition_variable Changed;

    // The callbacks keep a pointer to this object, so it has to outlive the chain. The tests
    // declare it before the chain, which is therefore destroyed first.
    DecodeChain::Callbacks Callbacks() {
        DecodeChain::Callbacks c;
        c.OnChunk = [this](const std::uint8_t* data, std::size_t bytes, std::int64_t start,
                           std::int64_t end) {
            std::lock_guard lock(Mutex);
            if (FirstStart < 0)
                FirstStart = start;
            LastEnd = end;
            if (Bits == 32) {
                // A stereo frame is 8 bytes here and the left sample its first 4, low byte first.
                // The bytes are joined unsigned, so a set top bit does not overflow the shift, and
                // then read as signed: 00 00 00 80 becomes -1.0.
                for (std::size_t i = 0; i + 8 <= bytes; i += 8)
                    Left.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(data[i]) |
                                                             static_cast<std::uint32_t>(data[i + 1]) << 8 |
                                                             static_cast<std::uint32_t>(data[i + 2]) << 16 |
                                                             static_cast<std::uint32_t>(data[i + 3]) << 24) /
                                   2147483648.0);
                return;
            }
            // Four bytes a frame, the left sample in the first two. The cast to 16 bits restores
            // the sign: 00 80 joins to 32768 and becomes -32768, or -1.0.
            for (std::size_t i = 0; i + 4 <= bytes; i += 4)
                Left.push_back(static_cast<std::int16_t>(data[i] | data[i + 1] << 8) / 32768.0);
        };
        c.OnEndOfStream = [this] {
            std::lock_guard lock(Mutex);
            Ended = true;
            Changed.notify_all();
        };
        return c;
    }
    bool WaitEnd() {
        std::unique_lock lock(Mutex);
        // The flag is tested under the lock, so an end reported before this call is seen too.
        // False means that 20 seconds passed without one.
        return Changed.wait_for(lock, 20s, [&] { return Ended; });
    }
};

// Where decoded[0..] sits in the chirp relative to frame `at`: the lag with the best match.
long LagInChirp(const std::vector<double>& decoded, std::size_t at) {
    // The span is wider than LameDelay (1105), so a recording cut twice would show as a lag of
    // 1105 and not fall outside the search.
    constexpr long Span = 1500;
    constexpr std::size_t Window = 4096;
    long best = 0;
    double bestScore = -1e9;
    for (long lag = -Span; lag <= Span; ++lag) {
        // A negative frame would wrap round in the cast to size_t. With at = 0 this leaves only
        // the lags from 0 to 1500, so sound that starts too early in the stream cannot be measured
        // as a negative lag there.
        if (static_cast<long>(at) + lag < 0)
            continue;
        double score = 0;
        // Sums the products of both signals, which is largest where they line up. Empty input
        // scores 0 for each lag and the first one tried wins, which is 0 for at = 0; the tests'
        // separate checks of the size catch that case.
        for (std::size_t i = 0; i < Window && i < decoded.size(); ++i)
            score += decoded[i] * Chirp(static_cast<std::size_t>(static_cast<long>(at + i) + lag));
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

TEST(DecodeEncoderGap, OnlyTheRecordingIsHandedOnWhereITunesNotesItsDelayAndPadding) {
    // The upper bound for an uncut file: 88323 + 1105 = 89428 frames round up to 78 MP3 frames,
    // 89856, and one more makes 91008.
    const std::size_t encoded =
        (Frames + LameDelay + 1151) / 1152 * 1152 + 1152; // whole frames, and one more
    // The notes give a padding of 0 although the encoder has to fill its last MP3 frame. The exact
    // length is expected all the same, so the end must be cut by the count of recorded frames, not
    // by the padding field.
    const struct {
        const char* Case;
        bool LameTag;
        std::string TagFrames;
        bool Exact; // only the recording is handed on
    } cases[] = {
        {"iTunes' note only", false, ItunesComment(LameDelay, 0, Frames), true},
        {"LAME's tag and iTunes' note: cut once", true, ItunesComment(LameDelay, 0, Frames), true},
        {"LAME's tag only", true, "", true},
        {"no note", false, "", false},
        {"another comment", false, ItunesComment(LameDelay, 0, Frames, "iTunNORM"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TempDir dir;
        const fs::path mp3 = ChirpMp3(dir.path(), c.LameTag, c.TagFrames);
        Decoded got;
        auto chain = DecodeChain::Open(mp3.string(), got.Callbacks());
        // A limit of 1 GiB, far above the few hundred kilobytes this file decodes to, so the
        // decoder is not held back and the test need not last as long as the sound.
        chain->SetRunAhead(std::size_t{1} << 30);
        ASSERT_TRUE(chain->Run());
        ASSERT_TRUE(got.WaitEnd());
        std::lock_guard lock(got.Mutex);
        if (!c.Exact) {
            // The lower bound is the recording plus the priming, 89428 frames: had either cut been
            // made, fewer would have come.
            EXPECT_GT(got.Left.size(), Frames + LameDelay) << "nothing is cut without a note";
            EXPECT_LE(got.Left.size(), encoded);
            continue;
        }
        EXPECT_EQ(got.Left.size(), Frames);
        EXPECT_EQ(got.FirstStart, 0);
        EXPECT_NEAR(static_cast<double>(got.LastEnd), Frames * 1e7 / Rate, 3.0); // GStreamer rounds to 100 ns
        EXPECT_EQ(LagInChirp(got.Left, 0), 0) << "the first frame handed on is the recording's first";
        // One frame lasts about 227 units of 100 ns at this rate, so the length may be off by one
        // frame at most.
        EXPECT_NEAR(static_cast<double>(chain->Duration()), Frames * 1e7 / Rate, 230.0);
        EXPECT_EQ(chain->Position(), chain->Duration());
    }
}

TEST(DecodeEncoderGap, ASeekGoesToThatPlaceOfTheRecording) {
    TempDir dir;
    const fs::path mp3 = ChirpMp3(dir.path(), false, ItunesComment(LameDelay, 0, Frames));
    Decoded got;
    auto chain = DecodeChain::Open(mp3.string(), got.Callbacks());
    chain->SetRunAhead(std::size_t{1} << 30);
    const std::size_t target = Rate / 2;
    // 0.5 s is frame 22050 of the recording. A seek that counted from the encoder's first frame
    // would land 1105 frames too early, and the lag below would be -1105.
    ASSERT_TRUE(chain->Seek(5'000'000));
    ASSERT_TRUE(chain->Run());
    ASSERT_TRUE(got.WaitEnd());
    std::lock_guard lock(got.Mutex);
    EXPECT_NEAR(static_cast<double>(got.FirstStart), 5'000'000.0, 230.0);
    EXPECT_EQ(LagInChirp(got.Left, target), 0) << "the sound handed on is the recording's from 0.5 s";
    // 88323 - 22050 = 66273 frames: the end of the recording stays where it was and does not move
    // along with the seek.
    EXPECT_EQ(got.Left.size(), Frames - target);
}

// The chirp as AAC in an M4A, as mp4mux writes it, then given the note of the case.
enum class M4aNote { None, Itunes, EditList, Both };
fs::path ChirpM4a(const fs::path& dir, M4aNote note) {
    const fs::path wav = dir / "chirp.wav";
    WriteWav(wav, Rate, 2, 16, Frames, [](std::size_t f, unsigned) { return Chirp(f); });
    const fs::path m4a = dir / "chirp.m4a";
    if (!EncodeWav(wav, m4a, AacInM4a))
        throw std::runtime_error("the AAC encoder failed");
    // The two conditions are separate so that Both gets the item first and then the edit list, on
    // the same file.
    if (note == M4aNote::Itunes || note == M4aNote::Both)
        NoteItunesGap(m4a, AacPriming, 1, Frames);
    if (note == M4aNote::EditList || note == M4aNote::Both)
        CutWithEditList(m4a, AacPriming, Frames, Rate);
    return m4a;
}

TEST(Mp4EncoderGap, ReadsTheEditListThatCutsOrElseITunesNote) {
    const struct {
        const char* Case;
        M4aNote Note;
        std::optional<bool> FromEditList; // nullopt: no gap
    } cases[] = {
        {"as mp4mux writes it (its edit list's end rounded down)", M4aNote::None, std::nullopt},
        {"iTunes' note", M4aNote::Itunes, false},
        {"an edit list that cuts", M4aNote::EditList, true},
        {"both: the edit list", M4aNote::Both, true},
    };
    TempDir dir;
    // The cases share one folder; each call writes the WAV and the M4A anew, so no note is carried
    // over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const fs::path m4a = ChirpM4a(dir.path(), c.Note);
        // The rate is passed in because the gap is wanted in frames of the decoded sound, while an
        // edit list states times.
        const auto got = ReadMp4EncoderGap(m4a.string(), Rate);
        ASSERT_EQ(got.has_value(), c.FromEditList.has_value());
        if (got) {
            EXPECT_EQ(got->Gap.Skip, AacPriming);
            EXPECT_EQ(got->Gap.Keep, Frames);
            EXPECT_EQ(got->FromEditList, *c.FromEditList);
            // The movie's and the track's lengths, and the edit list (mp4mux always writes one).
            EXPECT_EQ(got->Unedit.size(), 3u);
        }
        // At twice the rate (an AAC whose decoder doubles it), the edit list's times count double.
        if (got && got->FromEditList) {
            EXPECT_EQ(ReadMp4EncoderGap(m4a.string(), 2 * Rate)->Gap.Skip, 2 * AacPriming);
        }
    }

    // This file with its note intact is accepted in the cases above, so it is the missing last 40
    // bytes that make the shortened copy give no gap.
    const std::string whole = mp4::ReadAll(ChirpM4a(dir.path(), M4aNote::Itunes));
    const struct {
        const char* Case;
        std::string Bytes;
    } others[] = {
        {"a WAV file", WavHeader(Rate, 2, 16, 0)},
        {"an M4A cut short in its movie box", whole.substr(0, whole.size() - 40)},
        {"empty", ""},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.Case);
        const fs::path path = dir.path() / "other.m4a";
        mp4::WriteAll(path, c.Bytes);
        EXPECT_FALSE(ReadMp4EncoderGap(path.string(), Rate).has_value());
    }
}

TEST(DecodeEncoderGap, AnM4aHandsOnOnlyItsRecordingWhereItsEditListOrITunesNoteTellsIt) {
    const struct {
        const char* Case;
        M4aNote Note;
    } cases[] = {
        {"iTunes' note", M4aNote::Itunes},
        {"an edit list", M4aNote::EditList},
        {"both", M4aNote::Both},
        {"no note", M4aNote::None},
    };
    for (const auto& [name, note] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path m4a = ChirpM4a(dir.path(), note);
        Decoded got;
        auto chain = DecodeChain::Open(m4a.string(), got.Callbacks());
        // The format is known once the chain is open, and the width has to be set before Run(),
        // when the first chunks may come.
        got.Bits = chain->Format().Bits; // AAC decodes to floats, which become 32-bit integers
        ASSERT_EQ(chain->Format().Channels, 2u);
        chain->SetRunAhead(std::size_t{1} << 30);
        ASSERT_TRUE(chain->Run());
        ASSERT_TRUE(got.WaitEnd());
        std::lock_guard lock(got.Mutex);
        if (note == M4aNote::None) {
            EXPECT_GE(got.Left.size(), Frames + AacPriming) << "nothing is cut without a note";
            // The priming is taken off by hand because LagInChirp skips negative lags at frame 0,
            // so it could not find the recording behind it.
            const std::vector<double> afterPriming(got.Left.begin() + AacPriming, got.Left.end());
            EXPECT_EQ(LagInChirp(afterPriming, 0), 0) << "the recording follows the encoder's priming";
            continue;
        }
        // For the file with both notes, this also shows that the gap is cut once: a second cut
        // would leave fewer frames.
        EXPECT_EQ(got.Left.size(), Frames);
        EXPECT_EQ(got.FirstStart, 0);
        EXPECT_EQ(LagInChirp(got.Left, 0), 0) << "the first frame handed on is the recording's first";
        EXPECT_NEAR(static_cast<double>(chain->Duration()), Frames * 1e7 / Rate, 230.0);
        EXPECT_EQ(chain->Position(), chain->Duration());
    }
}

TEST(DecodeEncoderGap, AnM4aSeekGoesToThatPlaceOfTheRecording) {
    // Both sources are tried because the seek must land on the same frame whichever of them the
    // gap was read from.
    for (const M4aNote note : {M4aNote::EditList, M4aNote::Itunes}) {
        SCOPED_TRACE(note == M4aNote::EditList ? "an edit list" : "iTunes' note");
        TempDir dir;
        const fs::path m4a = ChirpM4a(dir.path(), note);
        Decoded got;
        auto chain = DecodeChain::Open(m4a.string(), got.Callbacks());
        got.Bits = chain->Format().Bits;
        chain->SetRunAhead(std::size_t{1} << 30);
        const std::size_t target = Rate / 2;
        ASSERT_TRUE(chain->Seek(5'000'000));
        ASSERT_TRUE(chain->Run());
        ASSERT_TRUE(got.WaitEnd());
        std::lock_guard lock(got.Mutex);
        EXPECT_NEAR(static_cast<double>(got.FirstStart), 5'000'000.0, 230.0);
        EXPECT_EQ(LagInChirp(got.Left, target), 0) << "the sound handed on is the recording's from 0.5 s";
        EXPECT_EQ(got.Left.size(), Frames - target);
    }
}

} // namespace
} // namespace kelvaton::test
