// The level a file plays at, from its loudness values and the user's choice; and the settings' lines.

#include "playlist/ReplayGain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvaton::test {
namespace {

// Decibels to an amplitude factor, hence the 20: -6 dB gives about 0.501, 0 dB gives 1.
double Db(double db) {
    return std::pow(10.0, db / 20.0);
}

struct FactorCase {
    const char* Name;
    ReplayGainValues Values;
    ReplayGainSettings Settings;
    bool Shuffle;
    double Factor;
};

// In order: track gain in dB, track peak, album gain, album peak. Track and album differ in both
// so that a mix-up shows in the factor. Empty braces mean the value is unknown, which is not the
// same as 0 dB.
const ReplayGainValues Both{-6.0, 0.5, -8.0, 0.6};
const ReplayGainValues TrackOnly{-6.0, 0.5, {}, {}};
const ReplayGainValues AlbumOnly{{}, {}, -8.0, 0.6};
// A gain of +3 dB is a factor of about 1.41; times the peak of 0.95 that is about 1.34, above full
// scale, so clipping prevention has to step in.
const ReplayGainValues Loud{3.0, 0.95, 3.0, 0.95};
const ReplayGainValues NoPeak{3.0, {}, {}, {}};

// The settings are mode, preamp in dB, clipping prevention and fallback. Gain and preamp add up in
// dB: -6 + 2.5 = -3.5. The preamp is held to 12, so 40 gives -6 + 12 = 6. With prevention on, the
// factor may not exceed 1 / peak, here 1 / 0.95; a preamp of -6 brings Loud to -3 dB, which stays
// below that limit. Shuffle decides between track and album in Automatic mode, while Album stays
// album even when shuffled.
const FactorCase FactorCases[] = {
    {"Off", Both, {ReplayGainMode::Off, 6.0, true, {}}, false, 1.0},
    {"Track", Both, {ReplayGainMode::Track, 0.0, true, {}}, false, Db(-6.0)},
    {"Album", Both, {ReplayGainMode::Album, 0.0, true, {}}, true, Db(-8.0)},
    {"AutomaticInOrderIsAlbum", Both, {ReplayGainMode::Automatic, 0.0, true, {}}, false, Db(-8.0)},
    {"AutomaticShuffledIsTrack", Both, {ReplayGainMode::Automatic, 0.0, true, {}}, true, Db(-6.0)},
    {"AlbumWithoutAlbumGainTakesTheTrack",
     TrackOnly,
     {ReplayGainMode::Album, 0.0, true, {}},
     false,
     Db(-6.0)},
    {"TrackWithoutTrackGainTakesTheAlbum",
     AlbumOnly,
     {ReplayGainMode::Track, 0.0, true, {}},
     false,
     Db(-8.0)},
    {"Preamp", Both, {ReplayGainMode::Track, 2.5, true, {}}, false, Db(-3.5)},
    {"PreampIsLimited", Both, {ReplayGainMode::Track, 40.0, false, {}}, false, Db(6.0)},
    {"NoTagsNoPreamp", {}, {ReplayGainMode::Track, 6.0, true, {}}, false, 1.0},
    {"ClippingPrevented", Loud, {ReplayGainMode::Track, 0.0, true, {}}, false, 1.0 / 0.95},
    {"ClippingAllowed", Loud, {ReplayGainMode::Track, 0.0, false, {}}, false, Db(3.0)},
    {"UnknownPeakIsNotGuessed", NoPeak, {ReplayGainMode::Track, 0.0, true, {}}, false, Db(3.0)},
    {"PreampWithinThePeak", Both, {ReplayGainMode::Track, 6.0, true, {}}, false, 1.0},
    {"PreampBeyondThePeak", Loud, {ReplayGainMode::Track, -6.0, true, {}}, false, Db(-3.0)},
};

TEST(ReplayGainFactor, FollowsTheModePreampAndPeak) {
    for (const FactorCase& c : FactorCases) {
        SCOPED_TRACE(c.Name);
        EXPECT_NEAR(ReplayGainFactor(c.Values, c.Settings, c.Shuffle), c.Factor, 1e-9);
    }
}

TEST(ReplayGainFactor, MeasuredValuesFillOnlyWhatTheTagsLack) {
    const ReplayGainValues measured{-1.0, 0.9, -2.0, 0.95};
    EXPECT_EQ(WithMeasured(TrackOnly, measured), (ReplayGainValues{-6.0, 0.5, -2.0, 0.95}));
    EXPECT_EQ(WithMeasured({}, measured), measured);
    EXPECT_EQ(WithMeasured(Both, measured), Both);
}

// The fallback is for a file nothing is known of: neither its tags nor a measuring gave it a gain.
// It is that file's gain as it stands: the preamp is for files of known loudness, and clipping
// prevention has no peak to go by.
struct FallbackCase {
    const char* Name;
    ReplayGainValues Tagged;
    ReplayGainValues Measured;
    ReplayGainMode Mode;
    double Factor; // with a preamp of +3 dB and a fallback of −9 dB
};

// A known gain gets the preamp: -6 + 3 = -3 for the track, -8 + 3 = -5 when only the album is
// tagged, -2 + 3 = 1 when measured. The fallback goes in without it, so -9 stays -9. A peak alone
// does not count as a known gain. Off gives 1.0 even with a fallback set.
const FallbackCase FallbackCases[] = {
    {"TaggedIgnoresIt", TrackOnly, {}, ReplayGainMode::Track, Db(-3.0)},
    {"TaggedAlbumOnlyIgnoresIt", AlbumOnly, {}, ReplayGainMode::Track, Db(-5.0)},
    {"UntaggedTakesIt", {}, {}, ReplayGainMode::Track, Db(-9.0)},
    {"UntaggedInAutomaticModeTakesIt", {}, {}, ReplayGainMode::Automatic, Db(-9.0)},
    {"APeakWithoutAGainTakesIt", {{}, 0.99, {}, 0.99}, {}, ReplayGainMode::Album, Db(-9.0)},
    {"MeasuredTakesItsMeasure", {}, {-2.0, 0.5, {}, {}}, ReplayGainMode::Track, Db(1.0)},
    {"MeasuredAlbumTakesItsMeasure", {}, {-2.0, 0.5, -4.0, 0.5}, ReplayGainMode::Album, Db(-1.0)},
    {"OffGivesOne", {}, {}, ReplayGainMode::Off, 1.0},
};

TEST(ReplayGainFactor, TheFallbackServesOnlyAFileWithoutAnyGain) {
    for (const FallbackCase& c : FallbackCases) {
        SCOPED_TRACE(c.Name);
        // Both settings must give the same factor, because no case here reaches its peak limit:
        // the loudest, +1 dB with a peak of 0.5, comes to about 0.56.
        for (const bool prevent : {true, false}) {
            const ReplayGainSettings s{c.Mode, 3.0, prevent, -9.0};
            EXPECT_NEAR(ReplayGainFactor(WithMeasured(c.Tagged, c.Measured), s, false), c.Factor, 1e-9);
        }
    }
    // None (the default): a file without values plays as it is; a fallback past the range is held.
    EXPECT_EQ(ReplayGainFactor({}, ReplayGainSettings{ReplayGainMode::Track, 3.0, true, {}}, false), 1.0);
    // The fallback is held to the range as well: -40 becomes -12.
    EXPECT_NEAR(ReplayGainFactor({}, {ReplayGainMode::Track, 0.0, true, -40.0}, false), Db(-12.0), 1e-9);
}

TEST(ReplayGainSettingsLines, SurviveAndIgnoreWhatTheyDoNotKnow) {
    // Each value is written with one decimal, and an unset fallback leaves no line behind.
    const ReplayGainSettings chosen{ReplayGainMode::Track, -3.5, false, {}};
    EXPECT_EQ(EncodeReplayGainSettings(chosen),
              "replaygain=track\nreplaygain-preamp=-3.5\nreplaygain-prevent-clipping=0\n");
    EXPECT_EQ(DecodeReplayGainSettings(EncodeReplayGainSettings(chosen)), chosen);
    for (const ReplayGainMode mode :
         {ReplayGainMode::Off, ReplayGainMode::Track, ReplayGainMode::Album, ReplayGainMode::Automatic}) {
        // A preamp of 12.0 sits on the upper limit and must come back unchanged.
        const ReplayGainSettings s{mode, 12.0, true, {}};
        EXPECT_EQ(DecodeReplayGainSettings(EncodeReplayGainSettings(s)), s);
    }
    // The fallback's line only when one is chosen; None writes nothing.
    const ReplayGainSettings fallback{ReplayGainMode::Automatic, 0.0, true, -6.0};
    EXPECT_EQ(EncodeReplayGainSettings(fallback),
              "replaygain=automatic\nreplaygain-preamp=0.0\nreplaygain-prevent-clipping=1\n"
              "replaygain-fallback=-6.0\n");
    EXPECT_EQ(DecodeReplayGainSettings(EncodeReplayGainSettings(fallback)), fallback);
    // A leading plus sign is accepted, and the value is held to 12 on reading.
    EXPECT_EQ(DecodeReplayGainSettings("replaygain-fallback=+20\n").FallbackDb, 12.0);
    EXPECT_EQ(DecodeReplayGainSettings("replaygain-fallback=none\n"), ReplayGainSettings{});
    EXPECT_EQ(DecodeReplayGainSettings(""), ReplayGainSettings{});
    // An unknown mode, an infinite preamp and a flag other than 0 or 1 are each dropped, leaving
    // that setting at its default instead of failing the whole text.
    EXPECT_EQ(
        DecodeReplayGainSettings("replaygain=loud\r\nreplaygain-preamp=inf\nreplaygain-prevent-clipping=2\n"),
        ReplayGainSettings{});
    // Lines with foreign keys are skipped and CRLF endings accepted. The preamp of +30 is held to
    // 12, and settings without a line keep their defaults: prevention on, no fallback.
    EXPECT_EQ(DecodeReplayGainSettings("order=stop-at-end\r\nreplaygain=album\r\nreplaygain-preamp=+30\r\n"),
              (ReplayGainSettings{ReplayGainMode::Album, 12.0, true, {}}));
}

} // namespace
} // namespace kelvaton::test
