// Loudness values read from the tags of real files of every kind the taggers write them in, and the
// texts of those values, whatever a tagger put there.

#include "tags/FullTags.h"
#include "tags/ReplayGainText.h"

#include "CaseName.h"
#include "GainTags.h"
#include "TaggedFiles.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace kelvaton::test {
namespace {

namespace fs = std::filesystem;

// File and Kind have to suit each other: MakeAudioFile gets nothing but the path, while Kind tells
// WriteGainFields which sort of tag to write. The extension alone does not settle it, since an mp3
// occurs with both Id3v2 and Ape.
struct GainFileCase {
    const char* Name;
    const char* File;
    GainTagKind Kind;
    GainFieldList Fields;
    // In the order track gain, track peak, album gain, album peak. An empty {} means the value
    // must be absent, which is not the same as 0.
    ReplayGainValues Expected;
};

// The album value of the Opus row follows the same sum as its track value: 256 / 256 = 1, plus 5
// gives 6 dB.
const GainFileCase GainFileCases[] = {
    {"Mp3Id3v2Txxx",
     "a.mp3",
     GainTagKind::Id3v2,
     {{"REPLAYGAIN_TRACK_GAIN", "-6.00 dB"},
      {"REPLAYGAIN_TRACK_PEAK", "0.501187"},
      {"REPLAYGAIN_ALBUM_GAIN", "-7.25 dB"},
      {"REPLAYGAIN_ALBUM_PEAK", "0.9"}},
     {-6.0, 0.501187, -7.25, 0.9}},
    // foobar2000 and others write the names in lower case.
    {"Mp3Id3v2LowerCase",
     "b.mp3",
     GainTagKind::Id3v2,
     {{"replaygain_track_gain", "+2.50 dB"}},
     {2.5, {}, {}, {}}},
    {"Mp3Ape",
     "c.mp3",
     GainTagKind::Ape,
     {{"REPLAYGAIN_TRACK_GAIN", "-3.10 dB"}, {"REPLAYGAIN_TRACK_PEAK", "1.2"}},
     {-3.1, 1.2, {}, {}}},
    {"Flac",
     "d.flac",
     GainTagKind::Xiph,
     {{"REPLAYGAIN_ALBUM_GAIN", "-8.5 dB"}, {"REPLAYGAIN_ALBUM_PEAK", "0.75"}},
     {{}, {}, -8.5, 0.75}},
    {"OggVorbis", "e.ogg", GainTagKind::Xiph, {{"REPLAYGAIN_TRACK_GAIN", "-1.00 dB"}}, {-1.0, {}, {}, {}}},
    // Q7.8 against −23 LUFS: −6 dB there (−1536) is −1 dB against the ReplayGain reference. The
    // R128 values win over REPLAYGAIN_* comments an Opus file should not have.
    {"OpusR128",
     "f.opus",
     GainTagKind::Xiph,
     {{"R128_TRACK_GAIN", "-1536"}, {"R128_ALBUM_GAIN", "256"}, {"REPLAYGAIN_TRACK_GAIN", "-9 dB"}},
     {-1.0, {}, 6.0, {}}},
    {"M4aFreeform",
     "g.m4a",
     GainTagKind::Mp4,
     {{"replaygain_track_gain", "-4.75 dB"}, {"replaygain_track_peak", "0.8"}},
     {-4.75, 0.8, {}, {}}},
    {"WavPackApe", "h.wv", GainTagKind::Ape, {{"REPLAYGAIN_TRACK_GAIN", "-2 dB"}}, {-2.0, {}, {}, {}}},
};

class ReplayGainFiles : public ::testing::TestWithParam<GainFileCase> {
protected:
    // GoogleTest builds a new fixture for each case, so no case sees a file of another.
    TempDir Dir;
};

// Presence is compared first, because dereferencing an empty optional is undefined. A failed
// ASSERT leaves only this function, so the caller goes on to check its other values.
void ExpectNear(const std::optional<double>& actual, const std::optional<double>& expected,
                const char* what) {
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (expected) {
        EXPECT_NEAR(*actual, *expected, 1e-9) << what;
    }
}

TEST_P(ReplayGainFiles, GiveTheTaggedGainsAndPeaks) {
    const GainFileCase& c = GetParam();
    const fs::path file = Dir / c.File;
    MakeAudioFile(file);
    // Read once before tagging, so that the values found later can only come from WriteGainFields.
    EXPECT_TRUE(ReadReplayGain(file.string()).Empty()) << "an untagged file has no values";
    WriteGainFields(file, c.Kind, c.Fields);
    const ReplayGainValues values = ReadReplayGain(file.string());
    ExpectNear(values.TrackGain, c.Expected.TrackGain, "track gain");
    ExpectNear(values.TrackPeak, c.Expected.TrackPeak, "track peak");
    ExpectNear(values.AlbumGain, c.Expected.AlbumGain, "album gain");
    ExpectNear(values.AlbumPeak, c.Expected.AlbumPeak, "album peak");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReplayGainFiles, ::testing::ValuesIn(GainFileCases), CaseName());

TEST(ReplayGainFilesEdges, NoFileAndNoAudioGiveNothing) {
    TempDir dir;
    EXPECT_TRUE(ReadReplayGain((dir / "missing.mp3").string()).Empty());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next line reads it. A field name in plain text must not count as a tag, whatever the
    // extension says.
    std::ofstream(dir / "text.mp3") << "REPLAYGAIN_TRACK_GAIN=-6 dB";
    EXPECT_TRUE(ReadReplayGain((dir / "text.mp3").string()).Empty());
}

// The same text goes through all three parsers, and each has its own column, since a text can be
// valid for one and worthless for another.
struct TextCase {
    const char* Name;
    const char* Text;
    std::optional<double> Gain;
    std::optional<double> Peak;
    std::optional<double> R128;
};

// Gains may carry a sign and a dB unit, peaks must be above zero, and R128 values are whole
// numbers worth 1/256 dB, shifted by 5: -12800 / 256 + 5 = -45. Thus "0" is a gain of 0, no peak
// and an R128 gain of 5. Values out of range give nothing, and so do "inf", "nan" and "0x10",
// which the standard library's strtod would accept. The literal in MinusSign is split because the
// digit 4 would otherwise be read as part of the hexadecimal escape.
const TextCase TextCases[] = {
    {"Negative", "-6.20 dB", -6.2, {}, {}},
    {"PlusSign", "+3.5 dB", 3.5, {}, {}},
    {"NoUnit", "-1.5", -1.5, {}, {}},
    {"DecimalComma", "-2,25 dB", -2.25, {}, {}},
    {"UnitLowerCase", "-1 db", -1.0, {}, {}},
    {"SpacesAround", "  -0.50 dB ", -0.5, {}, {}},
    {"MinusSign",
     "\xE2\x88\x92"
     "4 dB",
     -4.0,
     {},
     {}},
    {"Infinite", "inf", {}, {}, {}},
    {"InfiniteGain", "-inf dB", {}, {}, {}},
    {"NotANumber", "nan", {}, {}, {}},
    {"Empty", "", {}, {}, {}},
    {"OtherUnit", "-6 LU", {}, {}, {}},
    {"Absurd", "-400 dB", {}, {}, {}},
    {"Hexadecimal", "0x10", {}, {}, {}},
    {"Peak", "0.988553", 0.988553, 0.988553, {}},
    {"PeakZero", "0", 0.0, {}, 5.0},
    {"PeakAbsurd", "1000", {}, {}, 1000 / 256.0 + 5.0},
    {"R128Negative", "-1536", {}, {}, -1.0},
    {"R128Large", "-12800", {}, {}, -45.0},
    {"R128Absurd", "-32768", {}, {}, {}},
    {"R128Beyond", "40000", {}, {}, {}},
    {"R128Fraction", "-1.5", -1.5, {}, {}},
};

TEST(ReplayGainTexts, GiveTheNumberOrNothing) {
    for (const TextCase& c : TextCases) {
        // All rows share one test, so the trace is what names the failing row.
        SCOPED_TRACE(c.Name);
        const std::optional<double> gain = ParseGainText(c.Text);
        const std::optional<double> peak = ParsePeakText(c.Text);
        const std::optional<double> r128 = ParseR128GainText(c.Text);
        // Checked for all three results before any comparison, so an infinite or NaN value is
        // reported as such.
        for (const auto& value : {gain, peak, r128}) {
            if (value) {
                EXPECT_TRUE(std::isfinite(*value));
            }
        }
        ExpectNear(gain, c.Gain, "gain");
        ExpectNear(peak, c.Peak, "peak");
        ExpectNear(r128, c.R128, "R128");
    }
}

} // namespace
} // namespace kelvaton::test
