// The header readers of the formats beyond WAV and MP3, held against what GStreamer's decoders
// really put out for files its encoders made, and against damaged copies of such files.
#include "platform/MediaLength.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "CaseName.h"
#include "GstEncoded.h"
#include "TempDir.h"
#include "tags/TagBytes.h"

namespace kelvaton::test {
namespace {

std::size_t Find(const std::string& bytes, const std::string& what, std::size_t from = 0) {
    const std::size_t at = bytes.find(what, from);
    if (at == std::string::npos)
        throw std::runtime_error("no " + what + " in the fixture");
    return at;
}

// The low `count` bytes of value, most significant first; bytes above the 64 bits of value are 0.
void PutBe(std::string& bytes, std::size_t at, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        const int shift = 8 * (count - 1 - i);
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(shift < 64 ? value >> shift : 0);
    }
}

void PutLeAt(std::string& bytes, std::size_t at, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// The Ogg page at `at` with its checksum made right again after a change.
void FixOggCrc(std::string& bytes, std::size_t at) {
    const std::size_t segments = static_cast<unsigned char>(bytes[at + 26]);
    std::size_t length = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i)
        length += static_cast<unsigned char>(bytes[at + 27 + i]);
    PutLeAt(bytes, at + 22, 0, 4);
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    PutLeAt(bytes, at + 22, crc, 4);
}

std::uint32_t GetBe32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// An edit list like iTunes': the first 2112 frames (the encoder's priming) are skipped and the edit
// ends a little before the media does (its padding).
void EditOutPriming(std::string& m4a) {
    const std::size_t elst = Find(m4a, "elst");
    PutBe(m4a, elst + 12, GetBe32(m4a, elst + 12) - 100, 4); // the duration, in the movie's 1/1800 s
    PutBe(m4a, elst + 16, 2112, 4);                          // the media time it starts at
}

// An edit that starts 1024 frames into the media but keeps the muxer's duration, which now runs past
// the sample table: the demuxer plays on into the decoder's whole last packet.
void StartEditLate(std::string& m4a) {
    PutBe(m4a, Find(m4a, "elst") + 16, 1024, 4);
}

// iTunes' note of priming, padding and the frames of the recording, added to the movie's ilst, which
// the muxer writes at the very end of the file, inside the movie's udta and meta.
void AddItunesNote(std::string& m4a) {
    const auto box = [](const std::string& type, const std::string& body) {
        std::string b(4, '\0');
        PutBe(b, 0, 8 + body.size(), 4);
        return b + type + body;
    };
    const std::string item =
        box("----", box("mean", std::string(4, '\0') + "com.apple.iTunes") +
                        box("name", std::string(4, '\0') + "iTunSMPB") +
                        box("data", Bytes({0, 0, 0, 1, 0, 0, 0, 0}) +
                                        " 00000000 00000840 0000012C 0000000000001000 00000000 00000000"));
    for (const char* type : {"moov", "udta", "meta", "ilst"}) {
        const std::size_t at = m4a.rfind(type) - 4;
        if (at + GetBe32(m4a, at) != m4a.size())
            throw std::runtime_error(std::string(type) + " does not end the file");
        PutBe(m4a, at, GetBe32(m4a, at) + item.size(), 4);
    }
    m4a += item;
}

// The AIFF that aiffmux wrote rewritten as an AIFC of little-endian samples ("sowt"), as macOS writes
// them: the same frames, the COMM chunk longer by its compression type and name.
void AiffToAifcSowt(std::string& aiff) {
    const std::size_t comm = Find(aiff, "COMM");
    const std::size_t ssnd = Find(aiff, "SSND");
    std::string sound = aiff.substr(ssnd, 8 + GetBe32(aiff, ssnd + 4));
    for (std::size_t i = 16; i + 1 < sound.size(); i += 2)
        std::swap(sound[i], sound[i + 1]);
    const auto chunk = [](const std::string& id, const std::string& body) {
        std::string c = id + std::string(4, '\0');
        PutBe(c, 4, body.size(), 4);
        return c + body + (body.size() % 2 ? std::string(1, '\0') : "");
    };
    const std::string name = "\x0D"
                             "little-endian";
    const std::string chunks = chunk("FVER", Bytes({0xA2, 0x80, 0x51, 0x40})) +
                               chunk("COMM", aiff.substr(comm + 8, 18) + "sowt" + name) + sound;
    std::string form = "FORM" + std::string(4, '\0');
    PutBe(form, 4, 4 + chunks.size(), 4);
    aiff = form + "AIFC" + chunks;
}

struct FormatCase {
    const char* Name;
    const char* Extension;
    std::uint32_t Rate; // of the source
    int Channels;
    std::uint64_t Frames;  // of the source
    const char* Encoder;   // gst-launch chain
    std::uint32_t OutRate; // the rate the decoder puts out (Opus: the source's rate, as its header notes)
    // Frames the decoder may put out more or fewer than the stream's own count: a lossy or ALAC
    // decoder's end is cut by time, and GStreamer's rounding of times now and then gives or takes one
    // (Vorbis, for 441000 frames: 441001). FLAC, WavPack and AIFF come out exact.
    std::uint64_t Slack;
    bool Id3v2Before = false;                      // an ID3v2 tag put before the encoded stream
    std::function<void(std::string&)> Change = {}; // made to the encoded file
};

class FormatLength : public ::testing::TestWithParam<FormatCase> {};

// The length from the headers is what the decoder puts out (give or take its slack), to the
// millisecond, cut off as the song time is; the discoverer is never asked, and MediaLengthMs gives
// the same.
TEST_P(FormatLength, HeaderGivesDecodedFrames) {
    const FormatCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / (std::string("a.") + c.Extension);
    EncodeWithGst(path, c.Rate, c.Channels, c.Frames, c.Encoder);
    if (c.Change) {
        std::string bytes = ReadFileBytes(path);
        c.Change(bytes);
        WriteBytes(path, bytes);
    }
    if (c.Id3v2Before)
        WriteBytes(path,
                   Id3v2Tag(TextFrame("TIT2", "Song") + Frame("APIC", std::string(5000, '\x01')), 3, 64) +
                       ReadFileBytes(path));
    const std::uint64_t decoded = DecodedFrames(path, c.OutRate);
    const auto header = HeaderLengthMs(path);
    ::testing::Test::RecordProperty("decoded_frames", std::to_string(decoded));
    ::testing::Test::RecordProperty("header_ms", header ? std::to_string(*header) : "none");
    ASSERT_TRUE(header.has_value()) << "decoded " << decoded << " frames at " << c.OutRate;
    EXPECT_GE(*header, (decoded - c.Slack) * 1000 / c.OutRate) << "decoded " << decoded << " frames";
    EXPECT_LE(*header, (decoded + c.Slack) * 1000 / c.OutRate) << "decoded " << decoded << " frames";
    EXPECT_EQ(MediaLengthMs(path), header);
    EXPECT_EQ(HeaderLengthMs(std::string_view(ReadFileBytes(path))), header);
}

INSTANTIATE_TEST_SUITE_P(
    Encoded, FormatLength,
    ::testing::Values(
        FormatCase{"Flac", "flac", 44100, 2, 54441, "flacenc", 44100, 0},
        FormatCase{"FlacMono96k", "flac", 96000, 1, 100003, "flacenc", 96000, 0},
        FormatCase{"FlacAfterId3v2", "flac", 48000, 2, 33333, "flacenc", 48000, 0, true},
        FormatCase{"Vorbis", "ogg", 44100, 2, 54441, "vorbisenc ! oggmux", 44100, 1},
        FormatCase{"VorbisThreeMinutes", "ogg", 44100, 2, 44100 * 180 + 4321, "vorbisenc ! oggmux", 44100, 1},
        FormatCase{"VorbisMono22k", "ogg", 22050, 1, 30011, "vorbisenc ! oggmux", 22050, 1},
        FormatCase{"Opus", "opus", 48000, 2, 70001, "opusenc ! oggmux", 48000, 1},
        FormatCase{"OpusFrom44k", "opus", 44100, 2, 54441, "audioresample ! opusenc ! oggmux", 48000, 1},
        FormatCase{"OpusMono16k", "opus", 16000, 1, 20011, "opusenc ! oggmux", 16000, 1},
        FormatCase{"OggFlac", "oga", 44100, 2, 54441, "flacenc ! oggmux", 44100, 0},
        FormatCase{"AacM4a", "m4a", 44100, 2, 54441, "avenc_aac ! mp4mux", 44100, 1},
        FormatCase{"AacM4aThreeMinutes", "m4a", 44100, 2, 44100 * 180 + 4321, "avenc_aac ! mp4mux", 44100, 1},
        FormatCase{"AacM4aMono48k", "m4a", 48000, 1, 100001, "avenc_aac ! mp4mux", 48000, 1},
        FormatCase{"AacM4aEditSkipsPriming", "m4a", 44100, 2, 54441, "avenc_aac ! mp4mux", 44100, 1, false,
                   EditOutPriming},
        FormatCase{"AacM4aEditStartsLate", "m4a", 44100, 2, 54441, "avenc_aac ! mp4mux", 44100, 1, false,
                   StartEditLate},
        FormatCase{"AacM4aItunesNoteNotHeard", "m4a", 44100, 2, 54441, "avenc_aac ! mp4mux", 44100, 1, false,
                   AddItunesNote},
        FormatCase{"AlacM4a", "m4a", 44100, 2, 54441, "avenc_alac ! mp4mux", 44100, 1},
        FormatCase{"AacMp4Qt", "mp4", 32000, 2, 41234, "avenc_aac ! qtmux", 32000, 1},
        FormatCase{"WavPack", "wv", 44100, 2, 54441, "wavpackenc", 44100, 0},
        FormatCase{"WavPackMono22k", "wv", 22050, 1, 30011, "wavpackenc", 22050, 0},
        FormatCase{"Aiff", "aiff", 44100, 2, 54441, "audio/x-raw,format=S16BE ! aiffmux", 44100, 0},
        FormatCase{"AifcSowt", "aifc", 44100, 2, 54441, "audio/x-raw,format=S16BE ! aiffmux", 44100, 0, false,
                   AiffToAifcSowt},
        FormatCase{"AiffMono8k", "aiff", 8000, 1, 12345, "audio/x-raw,format=S16BE ! aiffmux", 8000, 0}),
    CaseName());

// ---- damaged files ------------------------------------------------------------------------------

std::size_t LastOggPage(const std::string& bytes) {
    const std::size_t at = bytes.rfind("OggS");
    if (at == std::string::npos)
        throw std::runtime_error("no Ogg page");
    return at;
}

enum class Expect {
    Unknown,  // the headers cannot tell: nullopt
    NoLonger, // nullopt or a length no longer than the whole file's
    Same,     // the whole file's length still
};

struct DamageCase {
    const char* Name;
    const char* Base; // a fixture below
    std::function<void(std::string&)> Damage;
    Expect Want;
};

std::vector<DamageCase> DamageCases() {
    const auto cut = [](double keep) {
        return [keep](std::string& b) {
            b.resize(static_cast<std::size_t>(static_cast<double>(b.size()) * keep));
        };
    };
    return {
        // FLAC: STREAMINFO's body starts at 8; the rate is its first 20 bits of byte 10 on.
        {"FlacZeroRate", "flac",
         [](std::string& b) { PutBe(b, 18, 0, 2), b[20] = static_cast<char>(b[20] & 0x0F); },
         Expect::Unknown},
        {"FlacUnknownTotal", "flac",
         [](std::string& b) { b[21] = static_cast<char>(b[21] & 0xF0), PutBe(b, 22, 0, 4); },
         Expect::Unknown},
        {"FlacAbsurdTotalAt1Hz", "flac",
         [](std::string& b) {
             PutBe(b, 18, 0, 2), b[20] = static_cast<char>(0x10 | (b[20] & 0x0F));
             b[21] = static_cast<char>(b[21] | 0x0F), PutBe(b, 22, 0xFFFFFFFF, 4);
         },
         Expect::Unknown},
        {"FlacNoStreamInfoFirst", "flac", [](std::string& b) { b[4] = 4; }, Expect::Unknown},
        {"FlacCutInStreamInfo", "flac", [](std::string& b) { b.resize(30); }, Expect::Unknown},
        {"FlacCutInHalf", "flac", cut(0.5), Expect::NoLonger},
        {"Id3v2BeyondEnd", "flac",
         [](std::string& b) { b = "ID3\x03" + std::string("\0\0\x7F\x7F\x7F\x7F", 6) + b; }, Expect::Unknown},
        // Ogg: a broken checksum on the last page leaves the page before it as the last one.
        {"OggLastPageBroken", "ogg", [](std::string& b) { b[b.size() - 1] ^= 0x55; }, Expect::NoLonger},
        {"OggCutInHalf", "ogg", cut(0.5), Expect::NoLonger},
        {"OggCutInFirstPage", "ogg", [](std::string& b) { b.resize(40); }, Expect::Unknown},
        {"OggHeadersOnly", "ogg", [](std::string& b) { b.resize(Find(b, "OggS", Find(b, "OggS", 4) + 4)); },
         Expect::Unknown},
        {"OggOtherStreamLast", "ogg",
         [](std::string& b) {
             const std::size_t last = LastOggPage(b);
             b[last + 14] ^= 1;
             FixOggCrc(b, last);
         },
         Expect::Unknown},
        {"OggVorbisZeroRate", "ogg",
         [](std::string& b) {
             PutLeAt(b, 28 + static_cast<unsigned char>(b[26]) - 1 + 12, 0, 4);
             FixOggCrc(b, 0);
         },
         Expect::Unknown},
        {"OpusEndBeforePreSkip", "opus",
         [](std::string& b) {
             const std::size_t last = LastOggPage(b);
             PutLeAt(b, last + 6, 100, 8);
             FixOggCrc(b, last);
         },
         Expect::Unknown},
        {"OggNoGranuleAnywhere", "ogg",
         [](std::string& b) {
             for (std::size_t at = 0; (at = b.find("OggS", at)) != std::string::npos; at += 4) {
                 PutLeAt(b, at + 6, ~std::uint64_t{0}, 8);
                 FixOggCrc(b, at);
             }
         },
         Expect::Unknown},
        // MP4: boxes that do not fit, a table that claims more than it holds, a zero timescale.
        {"Mp4BoxSmallerThanItsHeader", "m4a", [](std::string& b) { PutBe(b, Find(b, "stbl") - 4, 4, 4); },
         Expect::Unknown},
        {"Mp4BoxBeyondItsParent", "m4a", [](std::string& b) { PutBe(b, Find(b, "mdia") - 4, 0x7FFFFFF0, 4); },
         Expect::Unknown},
        {"Mp4LargeSizeZero", "m4a",
         [](std::string& b) {
             const std::size_t at = Find(b, "free") - 4;
             PutBe(b, at, 1, 4);
         },
         Expect::Unknown},
        {"Mp4SampleTableOverclaims", "m4a",
         [](std::string& b) { PutBe(b, Find(b, "stts") + 8, 0x7FFFFFFF, 4); }, Expect::Unknown},
        {"Mp4HugeSampleDeltasCutByTheEdit", "m4a",
         [](std::string& b) {
             const std::size_t stts = Find(b, "stts");
             PutBe(b, stts + 12, 0xFFFFFFFF, 4), PutBe(b, stts + 16, 0xFFFFFFFF, 4);
         },
         Expect::Same},
        {"Mp4HugeSampleDeltasNoEdit", "m4a",
         [](std::string& b) {
             const std::size_t stts = Find(b, "stts");
             PutBe(b, stts + 12, 0xFFFFFFFF, 4), PutBe(b, stts + 16, 0xFFFFFFFF, 4);
             b.replace(Find(b, "edts"), 4, "free");
         },
         Expect::Unknown},
        {"Mp4SampleCountsOverflow", "m4a",
         [](std::string& b) {
             const std::size_t stts = Find(b, "stts");
             PutBe(b, stts + 12, 0xFFFFFFFF, 4), PutBe(b, stts + 16, 0xFFFFFFFF, 4);
             PutBe(b, stts + 20, 0xFFFFFFFF, 4), PutBe(b, stts + 24, 0xFFFFFFFF, 4);
         },
         Expect::Unknown},
        {"Mp4ZeroTimescale", "m4a", [](std::string& b) { PutBe(b, Find(b, "mdhd") + 16, 0, 4); },
         Expect::Unknown},
        {"Mp4TwoEdits", "m4a", [](std::string& b) { PutBe(b, Find(b, "elst") + 8, 2, 4); }, Expect::Unknown},
        {"Mp4MovieCut", "m4a", [](std::string& b) { b.resize(Find(b, "moov") + 200); }, Expect::Unknown},
        {"Mp4NoSoundTrack", "m4a", [](std::string& b) { b.replace(Find(b, "soun"), 4, "vide"); },
         Expect::Unknown},
        // WavPack: the rate index 15 (a rate of its own) and a total nobody knew.
        {"WavPackOwnRate", "wv",
         [](std::string& b) { b[26] = static_cast<char>(b[26] | 0x80), b[27] |= 0x07; }, Expect::Unknown},
        {"WavPackUnknownTotal", "wv", [](std::string& b) { PutLeAt(b, 12, 0xFFFFFFFF, 4); }, Expect::Unknown},
        {"WavPackCutInHeader", "wv", [](std::string& b) { b.resize(20); }, Expect::Unknown},
        // AIFF: COMM's rate and frame count; SSND holds what is really there.
        {"AiffZeroRate", "aiff", [](std::string& b) { PutBe(b, Find(b, "COMM") + 16, 0, 10); },
         Expect::Unknown},
        {"AiffAbsurdRate", "aiff", [](std::string& b) { PutBe(b, Find(b, "COMM") + 16, 0x7FFF, 2); },
         Expect::Unknown},
        {"AiffAbsurdFrameCount", "aiff",
         [](std::string& b) { PutBe(b, Find(b, "COMM") + 10, 0xFFFFFFFF, 4); }, Expect::Same},
        {"AiffCutInHalf", "aiff", cut(0.5), Expect::NoLonger},
        {"AiffNoSound", "aiff", [](std::string& b) { b.replace(Find(b, "SSND"), 4, "XXXX"); },
         Expect::Unknown},
    };
}

class DamagedLength : public ::testing::TestWithParam<DamageCase> {};

// A damaged file never gives more than the whole one, and what cannot be told gives nullopt.
TEST_P(DamagedLength, NulloptOrNoLongerThanTheWhole) {
    const DamageCase& c = GetParam();
    struct Base {
        const char* Extension;
        const char* Encoder;
    };
    static const std::map<std::string, Base> bases{
        {"flac", {"flac", "flacenc"}},
        {"ogg", {"ogg", "vorbisenc ! oggmux"}},
        {"opus", {"opus", "audioresample ! opusenc ! oggmux"}},
        {"m4a", {"m4a", "avenc_aac ! mp4mux"}},
        {"wv", {"wv", "wavpackenc"}},
        {"aiff", {"aiff", "audio/x-raw,format=S16BE ! aiffmux"}},
    };
    const Base& base = bases.at(c.Base);
    TempDir dir;
    const std::string path = dir / (std::string("a.") + base.Extension);
    EncodeWithGst(path, 44100, 2, 3 * 44100 + 17, base.Encoder);
    std::string bytes = ReadFileBytes(path);
    const auto whole = HeaderLengthMs(std::string_view(bytes));
    ASSERT_TRUE(whole.has_value());
    c.Damage(bytes);
    const auto damaged = HeaderLengthMs(std::string_view(bytes));
    WriteBytes(path, bytes);
    EXPECT_EQ(HeaderLengthMs(path), damaged);
    switch (c.Want) {
    case Expect::Unknown:
        EXPECT_FALSE(damaged.has_value()) << *damaged;
        break;
    case Expect::NoLonger:
        EXPECT_LE(damaged.value_or(0), *whole);
        break;
    case Expect::Same:
        EXPECT_EQ(damaged, whole);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedLength, ::testing::ValuesIn(DamageCases()), CaseName());

} // namespace
} // namespace kelvaton::test
