/*
 * Measures the length in milliseconds of generated MP3 and WAV files in up to three ways: from the
 * file's headers, through the discoverer, and through MediaLengthMs. The expected values come from
 * the frame counts the fixtures were made with, from the decoder's output, or from agreement
 * between the readings. MP3 inputs are encoded and then cut or wrapped in tags as byte strings,
 * while most WAV inputs are assembled chunk by chunk so that single header fields can be wrong.
 * Where the headers give no answer the result must be nullopt, never a guess. Each test works in
 * its own temporary directory, so no test depends on another.
 */
#include "platform/MediaLength.h"

#include <gtest/gtest.h>

#include "CaseName.h"
#include "support/NamedPipe.h"
#include "tags/AudioFixtures.h"

namespace kelvaton::test {
namespace {

// Multiplies before dividing, in 64 bits, so only the final fraction is dropped: 54441 frames at
// 44100 Hz are 1234.48 ms and give 1234. A rate of 0 is not allowed.
std::uint64_t FloorMs(std::uint64_t frames, std::uint32_t rate) {
    return frames * 1000 / rate;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Frames counts the source's sample frames before encoding, not MP3 frames; together with Rate it
// gives the expected length.
struct Mp3Case {
    const char* Name;
    std::uint32_t Rate;
    int Channels;
    std::uint64_t Frames;
    const char* Options;
};

class Mp3Length : public ::testing::TestWithParam<Mp3Case> {};

// lame keeps the source's length through the delay and padding of its LAME tag: the header reading
// must give the length of the source, and the discoverer agrees to the millisecond.
TEST_P(Mp3Length, HeaderGivesDecodedLengthLikeDiscoverer) {
    const Mp3Case& c = GetParam();
    TempDir dir;
    const std::string path = dir / "a.mp3";
    MakeMp3(path, c.Rate, c.Channels, c.Frames, c.Options);
    const auto header = HeaderLengthMs(path);
    // Must stop the test here, since dereferencing an empty optional below would be undefined.
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(*header, FloorMs(c.Frames, c.Rate));
    // Compares the optionals themselves, so a discoverer that finds no length fails here too.
    EXPECT_EQ(DiscovererLengthMs(path), header);
    EXPECT_EQ(MediaLengthMs(path), header);
}

// The rates cover MPEG-1, MPEG-2 and MPEG-2.5, whose frame sizes differ. No source fills a whole
// number of MP3 frames, so counting frames without taking off delay and padding shows up: 11111
// samples at 11025 Hz are 1007 ms, but the 20 frames of 576 needed to hold them would be 1044 ms.
INSTANTIATE_TEST_SUITE_P(Lame, Mp3Length,
                         ::testing::Values(Mp3Case{"Cbr128Stereo", 44100, 2, 54441, "-b 128"},
                                           Mp3Case{"VbrStereo", 44100, 2, 70001, "-V 4"},
                                           Mp3Case{"CbrMono48k", 48000, 1, 33333, "-m m -b 64"},
                                           Mp3Case{"Mpeg2Stereo", 22050, 2, 30011, "-b 64"},
                                           Mp3Case{"Mpeg2Mono", 16000, 1, 20000, "-m m -V 6"},
                                           Mp3Case{"Mpeg25Mono", 8000, 1, 24001, "-m m -V 2"},
                                           Mp3Case{"Mpeg25Stereo", 11025, 2, 11111, "-b 32"}),
                         CaseName());

TEST(MediaLength, Mp3WithId3v2TagInFront) {
    TempDir dir;
    const std::string plain = dir / "plain.mp3";
    MakeMp3(plain, 44100, 2, 44100, "-b 128");
    const std::string audio = ReadAll(plain);
    const std::string tagged = dir / "tagged.mp3";
    // The picture frame alone is 70000 bytes, so the first audio frame lies more than 64 KiB into
    // the file and is reached only by getting past the whole tag. The audio is one second long,
    // hence 1000 below.
    WriteBytes(tagged,
               Id3v2Tag(TextFrame("TIT2", "Song") + Frame("APIC", std::string(70000, '\x01')), 3, 100) +
                   audio);
    EXPECT_EQ(HeaderLengthMs(tagged), std::optional<std::uint64_t>(1000));
    EXPECT_EQ(DiscovererLengthMs(tagged), std::optional<std::uint64_t>(1000));
}

// Without a Xing/Info header the frames are walked: a constant bit rate gives the length the
// discoverer gives; a changing bit rate gives the decoder's output exactly, to the frame, where the
// discoverer only estimates. Junk after the frames is left to the discoverer.
TEST(MediaLength, Mp3WithoutInfoFrame) {
    TempDir dir;
    MakeMp3(dir / "cbr.mp3", 44100, 2, 41013, "-t -b 128");
    MakeMp3(dir / "low.mp3", 11025, 2, 6725, "-b 32"); // too small a frame for lame to add an Info frame
    MakeHeaderlessVbrMp3(dir / "vbr.mp3", 44100, 44100 * 3 + 1234);
    const std::string cbr = ReadAll(dir / "cbr.mp3");
    const std::string vbr = ReadAll(dir / "vbr.mp3");
    // The ID3v1 tag at the end is no audio: counted as such, its 128 bytes would add 8 ms at 128
    // kbit/s. Unlike the junk below, it must not keep the headers from giving a length.
    WriteBytes(dir / "tagged.mp3",
               Id3v2Tag(TextFrame("TIT2", "x"), 3, 300) + cbr + Id3v1Tag({"Song", "", "", "", ""}));
    // An MP3 frame at this rate is 417 or 418 bytes, so losing 100 bytes leaves the last frame
    // incomplete.
    WriteBytes(dir / "cut.mp3", cbr.substr(0, cbr.size() - 100));
    WriteBytes(dir / "junk.mp3", cbr + "junk at the end of the stream");
    WriteBytes(dir / "vbrTagged.mp3",
               Id3v2Tag(TextFrame("TIT2", "x"), 3, 300) + vbr + Id3v1Tag({"Song", "", "", "", ""}));
    WriteBytes(dir / "vbrCut.mp3", vbr.substr(0, vbr.size() - 100));
    for (const char* name : {"cbr.mp3", "low.mp3", "tagged.mp3", "cut.mp3"}) {
        const auto header = HeaderLengthMs(dir / name);
        ASSERT_TRUE(header.has_value()) << name;
        EXPECT_EQ(DiscovererLengthMs(dir / name), header) << name;
    }
    // 128 kbit/s is 128 bits per millisecond, so bytes * 8 / 128 is the length: 16000 bytes make
    // 1000 ms. This holds only because the file is nothing but frames of one bit rate.
    EXPECT_EQ(HeaderLengthMs(dir / "cbr.mp3"), std::optional<std::uint64_t>(cbr.size() * 8 / 128));
    for (const char* name : {"vbr.mp3", "vbrTagged.mp3", "vbrCut.mp3"}) {
        const auto header = HeaderLengthMs(dir / name);
        ASSERT_TRUE(header.has_value()) << name;
        EXPECT_EQ(header, DecodedLengthMs(dir / name, 44100)) << name;
        EXPECT_EQ(MediaLengthMs(dir / name), header) << name;
    }
    // Guards the fixture: were the two equal, the checks above could not tell an exact walk of the
    // frames from an estimate.
    EXPECT_NE(HeaderLengthMs(dir / "vbr.mp3"), DiscovererLengthMs(dir / "vbr.mp3"))
        << "the fixture is one whose length the discoverer only estimates";
    EXPECT_FALSE(HeaderLengthMs(dir / "junk.mp3").has_value());
    // With no length from the headers, MediaLengthMs must still answer, and with the discoverer's
    // value.
    const auto ms = MediaLengthMs(dir / "junk.mp3");
    ASSERT_TRUE(ms.has_value());
    EXPECT_EQ(ms, DiscovererLengthMs(dir / "junk.mp3"));
}

struct WavCase {
    const char* Name;
    std::string Bytes;
    std::optional<std::uint64_t> Ms; // from the headers; nullopt: not measurable from them
};

// The size field counts the body alone, while an odd body is followed by a pad byte: "INFOx" is
// written with size 5 but takes 14 bytes in all. A reader that forgets the pad looks for the next
// chunk one byte too early.
std::string Chunk(const std::string& id, const std::string& body) {
    std::string c = id;
    PutLe(c, body.size(), 4);
    c += body;
    if (body.size() % 2)
        c.push_back('\0');
    return c;
}

// The extra bytes follow the basic format fields inside the same chunk, so Chunk includes them in
// its size.
std::string Fmt(int tag, int channels, std::uint32_t rate, int align, int bits,
                const std::string& extra = "") {
    return WavFmtBody(tag, channels, rate, align, bits) + extra;
}

// The RIFF size covers "WAVE" and the chunks, but not the eight bytes of "RIFF" and the size
// itself.
std::string Riff(const std::string& chunks) {
    std::string r = "RIFF";
    PutLe(r, 4 + chunks.size(), 4);
    return r + "WAVE" + chunks;
}

// The extension's own size, 22, covers 2 bytes of valid bits, 4 of channel mask and the 16-byte
// subtype, whose first two bytes are the format tag. Valid bits are fixed at 24, so it suits
// 24-bit formats only.
std::string Extensible(int subtag) {
    std::string e;
    PutLe(e, 22, 2);
    PutLe(e, 24, 2);
    PutLe(e, 3, 4);
    PutLe(e, static_cast<std::uint64_t>(subtag), 2);
    return e + Bytes({0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
}

std::vector<WavCase> WavCases() {
    const std::string pcm(44100 * 4, '\0'); // one second, stereo 16-bit
    const std::string fmt = Chunk("fmt ", Fmt(1, 2, 44100, 4, 16));
    std::string sizeZero = Riff(fmt + Chunk("data", pcm));
    // The size field is the four bytes just before the samples. Counting back from the end works
    // because pcm has an even length and so gets no pad byte.
    sizeZero.replace(sizeZero.size() - pcm.size() - 4, 4, std::string(4, '\0'));
    std::string sizeFF = sizeZero;
    sizeFF.replace(sizeFF.size() - pcm.size() - 4, 4, std::string(4, '\xFF'));
    // Lengths count whole frames that are really present. The cut file keeps 44 header bytes and
    // 88200 of data, which is 22050 frames or 500 ms; 1767 bytes at 4 per frame are 441 frames or
    // 10 ms; 12345 frames at 8000 Hz are 1543.125 ms, cut to 1543. The huge chunk's size,
    // 0xFFFFFFF0, points far past the end, and a position kept in 32 bits would wrap to an earlier
    // place in the file.
    return {
        {"OneSecond", Riff(fmt + Chunk("data", pcm)), 1000},
        {"OddChunkBeforeData", Riff(fmt + Chunk("LIST", "INFOx") + Chunk("data", pcm)), 1000},
        {"ChunkAfterData", Riff(fmt + Chunk("data", pcm) + Chunk("id3 ", std::string(100, 'x'))), 1000},
        {"DataSizeZeroMeansRest", sizeZero, 1000},
        {"DataSizeAllOnesMeansRest", sizeFF, 1000},
        {"CutFileCountsWhatIsThere", Riff(fmt + Chunk("data", pcm)).substr(0, 44 + 44100 * 2), 500},
        {"PartialFrameIgnored", Riff(fmt + Chunk("data", std::string(4 * 441 + 3, '\0'))), 10},
        {"Float", Riff(Chunk("fmt ", Fmt(3, 1, 8000, 4, 32)) + Chunk("data", std::string(4 * 12345, '\0'))),
         1543},
        {"Extensible24",
         Riff(Chunk("fmt ", Fmt(0xFFFE, 2, 48000, 6, 24, Extensible(1))) +
              Chunk("data", std::string(6 * 4800, '\0'))),
         100},
        {"ExtensibleUnknownSubtype",
         Riff(Chunk("fmt ", Fmt(0xFFFE, 2, 48000, 6, 24, Extensible(0x55))) +
              Chunk("data", std::string(6 * 4800, '\0'))),
         std::nullopt},
        {"CompressedFormat", Riff(Chunk("fmt ", Fmt(0x55, 2, 44100, 1, 0)) + Chunk("data", pcm)),
         std::nullopt},
        {"DataBeforeFmt", Riff(Chunk("data", pcm) + fmt), std::nullopt},
        {"ZeroRate", Riff(Chunk("fmt ", Fmt(1, 2, 0, 4, 16)) + Chunk("data", pcm)), std::nullopt},
        {"ZeroAlign", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 0, 16)) + Chunk("data", pcm)), std::nullopt},
        {"ShortFmt", Riff(Chunk("fmt ", "abc") + Chunk("data", pcm)), std::nullopt},
        {"NoData", Riff(fmt + Chunk("LIST", "xx")), std::nullopt},
        {"HugeChunkSize", Riff(fmt + "junk" + Bytes({0xF0, 0xFF, 0xFF, 0xFF}) + Chunk("data", pcm)),
         std::nullopt},
        {"NotWave", "RIFF" + Bytes({4, 0, 0, 0}) + "AVI " + fmt, std::nullopt},
        {"TextFile", "just some words, no audio at all\n", std::nullopt},
        {"Empty", "", std::nullopt},
    };
}

class WavLength : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavLength, FromHeaders) {
    const WavCase& c = GetParam();
    // The cast selects the reading of bytes in memory; a plain std::string would be taken as a
    // path.
    EXPECT_EQ(HeaderLengthMs(std::string_view(c.Bytes)), c.Ms);
    TempDir dir;
    WriteBytes(dir / "a.wav", c.Bytes);
    EXPECT_EQ(HeaderLengthMs(dir / "a.wav"), c.Ms);
}

INSTANTIATE_TEST_SUITE_P(Cases, WavLength, ::testing::ValuesIn(WavCases()), CaseName());

TEST(MediaLength, WavAgreesWithDiscoverer) {
    TempDir dir;
    // The suffixes give all three tuples the same type, which the braced list needs. The lengths
    // are 1234, 777 and exactly 1100 ms, the first two rounded down.
    for (auto [rate, channels, frames] : {std::tuple{44100u, 2, 54441ull}, std::tuple{22050u, 1, 17137ull},
                                          std::tuple{48000u, 2, 52800ull}}) {
        const std::string path = dir / ("w" + std::to_string(rate) + ".wav");
        WriteWav16(path, rate, channels, frames);
        const auto header = HeaderLengthMs(path);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(*header, FloorMs(frames, rate));
        EXPECT_EQ(DiscovererLengthMs(path), header) << path;
    }
}

TEST(MediaLength, FailuresAreNullopt) {
    TempDir dir;
    EXPECT_FALSE(MediaLengthMs(dir / "missing.mp3").has_value());
    // A directory exists and can be named like a file, but has no length either.
    EXPECT_FALSE(MediaLengthMs(dir.path().string()).has_value());
    WriteBytes(dir / "text.mp3", "this is no audio file at all, only a few words of text\n");
    EXPECT_FALSE(MediaLengthMs(dir / "text.mp3").has_value());
    WriteBytes(dir / "empty.wav", "");
    EXPECT_FALSE(MediaLengthMs(dir / "empty.wav").has_value());
}

// Measuring never waits in open() for a writer to a named pipe, on either path.
TEST(MediaLength, NamedPipeIsNoFileAndNeverWaitedFor) {
    TempDir dir;
    NamedPipe pipe(dir.path() / "x.mp3");
    // Without this check the test could pass with nothing tested, since a missing path gives
    // nullopt as well.
    ASSERT_TRUE(pipe.Made);
    EXPECT_FALSE(MediaLengthMs(pipe.string()).has_value());
    EXPECT_FALSE(HeaderLengthMs(pipe.string()).has_value());
    EXPECT_FALSE(DiscovererLengthMs(pipe.string()).has_value());
    // Asked last, so that it covers all three calls above.
    EXPECT_FALSE(pipe.Blocked());
}

} // namespace
} // namespace kelvaton::test
