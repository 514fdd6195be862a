// The level a file plays at, from its loudness values and the user's choice; and the settings' lines.

#include "playlist/ReplayGain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvaton::test {
namespace {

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

const ReplayGainValues Both{-6.0, 0.5, -8.0, 0.6};
const ReplayGainValues TrackOnly{-6.0, 0.5, {}, {}};
const ReplayGainValues AlbumOnly{{}, {}, -8.0, 0.6};
const ReplayGainValues Loud{3.0, 0.95, 3.0, 0.95};
const ReplayGainValues NoPeak{3.0, {}, {}, {}};

const FactorCase FactorCases[] = {
    {"Off", Both, {ReplayGainMode::Off, 6.0, true}, false, 1.0},
    {"Track", Both, {ReplayGainMode::Track, 0.0, true}, false, Db(-6.0)},
    {"Album", Both, {ReplayGainMode::Album, 0.0, true}, true, Db(-8.0)},
    {"AutomaticInOrderIsAlbum", Both, {ReplayGainMode::Automatic, 0.0, true}, false, Db(-8.0)},
    {"AutomaticShuffledIsTrack", Both, {ReplayGainMode::Automatic, 0.0, true}, true, Db(-6.0)},
    {"AlbumWithoutAlbumGainTakesTheTrack", TrackOnly, {ReplayGainMode::Album, 0.0, true}, false, Db(-6.0)},
    {"TrackWithoutTrackGainTakesTheAlbum", AlbumOnly, {ReplayGainMode::Track, 0.0, true}, false, Db(-8.0)},
    {"Preamp", Both, {ReplayGainMode::Track, 2.5, true}, false, Db(-3.5)},
    {"PreampIsLimited", Both, {ReplayGainMode::Track, 40.0, false}, false, Db(6.0)},
    {"NoTagsNoPreamp", {}, {ReplayGainMode::Track, 6.0, true}, false, 1.0},
    {"ClippingPrevented", Loud, {ReplayGainMode::Track, 0.0, true}, false, 1.0 / 0.95},
    {"ClippingAllowed", Loud, {ReplayGainMode::Track, 0.0, false}, false, Db(3.0)},
    {"UnknownPeakIsNotGuessed", NoPeak, {ReplayGainMode::Track, 0.0, true}, false, Db(3.0)},
    {"PreampWithinThePeak", Both, {ReplayGainMode::Track, 6.0, true}, false, 1.0},
    {"PreampBeyondThePeak", Loud, {ReplayGainMode::Track, -6.0, true}, false, Db(-3.0)},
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

TEST(ReplayGainSettingsLines, SurviveAndIgnoreWhatTheyDoNotKnow) {
    const ReplayGainSettings chosen{ReplayGainMode::Track, -3.5, false};
    EXPECT_EQ(EncodeReplayGainSettings(chosen),
              "replaygain=track\nreplaygain-preamp=-3.5\nreplaygain-prevent-clipping=0\n");
    EXPECT_EQ(DecodeReplayGainSettings(EncodeReplayGainSettings(chosen)), chosen);
    for (const ReplayGainMode mode :
         {ReplayGainMode::Off, ReplayGainMode::Track, ReplayGainMode::Album, ReplayGainMode::Automatic}) {
        const ReplayGainSettings s{mode, 12.0, true};
        EXPECT_EQ(DecodeReplayGainSettings(EncodeReplayGainSettings(s)), s);
    }
    EXPECT_EQ(DecodeReplayGainSettings(""), ReplayGainSettings{});
    EXPECT_EQ(
        DecodeReplayGainSettings("replaygain=loud\r\nreplaygain-preamp=inf\nreplaygain-prevent-clipping=2\n"),
        ReplayGainSettings{});
    EXPECT_EQ(DecodeReplayGainSettings("order=stop-at-end\r\nreplaygain=album\r\nreplaygain-preamp=+30\r\n"),
              (ReplayGainSettings{ReplayGainMode::Album, 12.0, true}));
}

} // namespace
} // namespace kelvaton::test
