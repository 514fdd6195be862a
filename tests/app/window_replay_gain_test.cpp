// Files played at their ReplayGain level, heard at the private sound server through the real window:
// the tagged gain of every tag kind (an Opus file's R128 gain, an M4A's freeform atoms among them),
// the mode and preamp chosen in the list's menu heard at once, the fallback gain of a file without
// loudness values, clipping prevention holding the peak at full scale, and two rows of one album
// joined without a gap keeping one album gain.

#include "FlatCrest.h"
#include "GainTags.h"
#include "TaggedFiles.h"
#include "WindowFixture.h"
#include "platform/Mp4Fixtures.h"
#include "platform/SoundTestSupport.h"

#include <QAction>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

namespace kelvaton::test {
namespace {

constexpr unsigned Rate = 44100;
constexpr double Tone = 1000;

double Db(double ratio) {
    return 20 * std::log10(ratio);
}

class ReplayGainTest : public WindowTest {
protected:
    void SetUp() override {
        KELVATON_REQUIRE_SOUND_SERVER();
        Open();
        Form->show();
        Form->trkMasterVol->setValue(-100); // the master at 1.0: the level heard is the file's
    }
    void TearDown() override {
        if (Form) {
            Form->btnStopClick();
            Form->Timer1->stop();
        }
    }
    int AddRow(const fs::path& path, const std::string& album = "Album") {
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, "Artist", path.filename().string());
        e.Path = path.string();
        e.Album = album;
        Form->Playlist().Append(e);
        return Form->Playlist().Count() - 1;
    }
    void Play(int row) {
        Form->ShowItem(row);
        Form->Guard([&] { Form->LwDblClick(); });
    }
    // The tone's level heard now: the loudest 50 ms of the next 600 ms (a moment of dropout on a
    // busy machine does not count), after letting what was rendered before go by.
    double HeardLevel() {
        MonitorRecorder& monitor = MonitorRecorder::Shared();
        WaitUntil([] { return false; }, std::chrono::milliseconds(700));
        const std::size_t from = monitor.FrameCount();
        EXPECT_TRUE(monitor.WaitFrames(from + Rate * 6 / 10));
        return PeakToneAmplitude(monitor.Since(from), 0, Tone, Rate, 0, Rate * 6 / 10, Rate / 20);
    }
    double HeardLevelOf(int row) {
        Play(row);
        EXPECT_TRUE(Form->Player->Enabled());
        return HeardLevel();
    }
    void Choose(QAction* item) { item->trigger(); }
};

struct KindCase {
    const char* Name;
    const char* File;
    const char* Elements; // the encoder; empty for a WAV
    GainTagKind Kind;
    GainFieldList Fields; // a track gain of −6 dB, as this kind writes it
};

const KindCase KindCases[] = {
    {"Flac", "tone.flac", "flacenc", GainTagKind::Xiph, {{"REPLAYGAIN_TRACK_GAIN", "-6.00 dB"}}},
    {"Mp3Id3v2",
     "tone.mp3",
     "lamemp3enc target=bitrate bitrate=192 cbr=true",
     GainTagKind::Id3v2,
     {{"REPLAYGAIN_TRACK_GAIN", "-6.00 dB"}}},
    // −11 dB against −23 LUFS, in 1/256 dB: −6 dB against the ReplayGain reference.
    {"OpusR128",
     "tone.opus",
     "audioresample ! opusenc bitrate=128000 ! oggmux",
     GainTagKind::Xiph,
     {{"R128_TRACK_GAIN", "-2816"}}},
    {"M4aFreeform", "tone.m4a", AacInM4a, GainTagKind::Mp4, {{"replaygain_track_gain", "-6.00 dB"}}},
};

TEST_F(ReplayGainTest, ATrackTaggedMinus6PlaysSixDbLowerInTrackModeAndAsItIsWhenOff) {
    Choose(Form->GainTrack1);
    ASSERT_EQ(Form->ReplayGainChoice().Mode, ReplayGainMode::Track);
    WriteSineWav(Folder / "tone.wav", Rate, 2, 16, 8, Tone, 0.5);
    for (const KindCase& c : KindCases) {
        SCOPED_TRACE(c.Name);
        const fs::path plain = Folder / (std::string("plain-") + c.File), tagged = Folder / c.File;
        ASSERT_TRUE(EncodeWav(Folder / "tone.wav", plain, c.Elements));
        fs::copy_file(plain, tagged);
        WriteGainFields(tagged, c.Kind, c.Fields);
        const int plainRow = AddRow(plain), taggedRow = AddRow(tagged);

        const double asItIs = HeardLevelOf(plainRow);
        ASSERT_GT(asItIs, 0.3) << "the tone is heard";
        const double lower = HeardLevelOf(taggedRow);
        EXPECT_NEAR(Db(lower / asItIs), -6.0, 0.1);
        // Off while it plays: heard at once, as a move of the master volume is.
        Choose(Form->GainOff1);
        EXPECT_NEAR(Db(HeardLevel() / asItIs), 0.0, 0.1) << "Off plays the file as it is";
        Choose(Form->GainTrack1);
        EXPECT_NEAR(Db(HeardLevel() / asItIs), -6.0, 0.1) << "Track again";
        Form->btnStopClick();
    }
}

TEST_F(ReplayGainTest, ThePreampAddsToTheGainAndClippingPreventionHoldsThePeakAtFullScale) {
    WriteSineWav(Folder / "tone.wav", Rate, 2, 16, 8, Tone, 0.5);
    const fs::path plain = Folder / "plain.flac", loud = Folder / "loud.flac", bare = Folder / "bare.flac";
    ASSERT_TRUE(EncodeWav(Folder / "tone.wav", plain, "flacenc"));
    fs::copy_file(plain, loud);
    fs::copy_file(plain, bare);
    // +12 dB would take a peak of 0.5 to twice full scale.
    WriteGainFields(loud, GainTagKind::Xiph,
                    {{"REPLAYGAIN_TRACK_GAIN", "+12.00 dB"}, {"REPLAYGAIN_TRACK_PEAK", "0.5"}});
    WriteGainFields(bare, GainTagKind::Xiph, {{"REPLAYGAIN_TRACK_GAIN", "-6.00 dB"}});
    const int plainRow = AddRow(plain), loudRow = AddRow(loud), bareRow = AddRow(bare);
    ASSERT_EQ(Form->ReplayGainChoice(), ReplayGainSettings{}) << "Automatic, 0 dB, clipping prevented";
    EXPECT_TRUE(Form->GainAutomatic1->isChecked());
    EXPECT_TRUE(Form->PreventClipping1->isChecked());

    const double asItIs = HeardLevelOf(plainRow);
    ASSERT_GT(asItIs, 0.3);
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    const std::size_t mark = monitor.FrameCount();
    const double prevented = HeardLevelOf(loudRow);
    EXPECT_NEAR(Db(prevented / asItIs), Db(2.0), 0.1) << "the peak times the gain is full scale, no more";
    int largest = 0;
    for (const std::int16_t s : monitor.Since(mark))
        largest = std::max(largest, std::abs(static_cast<int>(s)));
    EXPECT_GE(largest, 32000) << "the peak at full scale";

    // The preamp adds to a file's gain; a file without tags stays as it is whatever the preamp.
    QAction* plus3 = Form->findChild<QAction*>("Preamp15dB1");
    ASSERT_NE(plus3, nullptr);
    Choose(plus3);
    EXPECT_DOUBLE_EQ(Form->ReplayGainChoice().PreampDb, 3.0);
    EXPECT_NEAR(Db(HeardLevelOf(bareRow) / asItIs), -3.0, 0.1);
    EXPECT_NEAR(Db(HeardLevelOf(plainRow) / asItIs), 0.0, 0.1) << "no tags: no preamp either";
}

// "Fallback gain": a file without tags or a measured value plays at it once one is chosen, heard at
// once while it plays; a tagged file keeps its own gain, and the preamp does not add to the fallback.
TEST_F(ReplayGainTest, AFileWithoutLoudnessValuesPlaysAtTheFallbackGainOnlyWhenOneIsChosen) {
    WriteSineWav(Folder / "plain.wav", Rate, 2, 16, 20, Tone, 0.5);
    const fs::path tagged = Folder / "tagged.flac";
    ASSERT_TRUE(EncodeWav(Folder / "plain.wav", tagged, "flacenc"));
    WriteGainFields(tagged, GainTagKind::Xiph, {{"REPLAYGAIN_TRACK_GAIN", "-3.00 dB"}});
    const int plainRow = AddRow(Folder / "plain.wav"), taggedRow = AddRow(tagged);
    Choose(Form->GainTrack1);
    QAction* none = Form->findChild<QAction*>("FallbackNone1");
    QAction* minus6 = Form->findChild<QAction*>("Fallback6dB1");
    ASSERT_TRUE(none && minus6);
    EXPECT_TRUE(none->isChecked()) << "None is the default";
    EXPECT_FALSE(Form->ReplayGainChoice().FallbackDb.has_value());

    const double asItIs = HeardLevelOf(plainRow);
    ASSERT_GT(asItIs, 0.3) << "the tone is heard";
    Choose(minus6);
    EXPECT_EQ(Form->ReplayGainChoice().FallbackDb, -6.0);
    EXPECT_TRUE(minus6->isChecked());
    EXPECT_FALSE(none->isChecked());
    EXPECT_NEAR(Db(HeardLevel() / asItIs), -6.0, 0.1) << "the fallback, heard at once";
    Choose(Form->findChild<QAction*>("Preamp15dB1")); // +3 dB
    EXPECT_NEAR(Db(HeardLevel() / asItIs), -6.0, 0.1) << "no preamp on the fallback";
    EXPECT_NEAR(Db(HeardLevelOf(taggedRow) / asItIs), 0.0, 0.1) << "its tag's -3 dB and the preamp's +3";
    Choose(Form->GainOff1);
    EXPECT_NEAR(Db(HeardLevelOf(plainRow) / asItIs), 0.0, 0.1) << "Off plays it as it is";
    Choose(Form->GainTrack1);
    Choose(none);
    EXPECT_NEAR(Db(HeardLevel() / asItIs), 0.0, 0.1) << "None plays it as it is";
}

// A full-scale tone at +6 dB (the preamp, clipping prevention off) goes past the sample range in the
// mixer: clamped flat without "Limit peaks", held inside by the limiter with it, the equalizer off
// all along. A quiet tone at the same level stays 6 dB up either way.
TEST_F(ReplayGainTest, LimitPeaksHoldsAPreampPastFullScaleInsideTheRangeInsteadOfClamping) {
    WriteSineWav(Folder / "loud.wav", Rate, 2, 16, 20, Tone, 1.0);
    WriteSineWav(Folder / "quiet.wav", Rate, 2, 16, 20, Tone, 0.25);
    const fs::path loud = Folder / "loud.flac", quiet = Folder / "quiet.flac";
    ASSERT_TRUE(EncodeWav(Folder / "loud.wav", loud, "flacenc"));
    ASSERT_TRUE(EncodeWav(Folder / "quiet.wav", quiet, "flacenc"));
    WriteGainFields(loud, GainTagKind::Xiph, {{"REPLAYGAIN_TRACK_GAIN", "+0.00 dB"}});
    WriteGainFields(quiet, GainTagKind::Xiph, {{"REPLAYGAIN_TRACK_GAIN", "+0.00 dB"}});
    const int loudRow = AddRow(loud), quietRow = AddRow(quiet);
    Choose(Form->PreventClipping1);
    ASSERT_FALSE(Form->ReplayGainChoice().PreventClipping);
    Choose(Form->findChild<QAction*>("Preamp18dB1")); // +6 dB
    ASSERT_DOUBLE_EQ(Form->ReplayGainChoice().PreampDb, 6.0);
    QAction* limitPeaks = Form->findChild<QAction*>("LimitPeaks1");
    ASSERT_NE(limitPeaks, nullptr);
    ASSERT_FALSE(limitPeaks->isChecked());
    ASSERT_FALSE(Form->Eq->Enabled());

    MonitorRecorder& monitor = MonitorRecorder::Shared();
    const auto crestOf = [&](int row) {
        Play(row);
        EXPECT_TRUE(Form->Player->Enabled());
        HeardLevel(); // past the start
        const std::size_t from = monitor.FrameCount();
        EXPECT_TRUE(monitor.WaitFrames(from + Rate / 5));
        std::vector<std::int16_t> heard = monitor.Since(from);
        heard.resize(Rate / 5 * 2);
        int peak = 0;
        for (const std::int16_t v : heard)
            peak = std::max(peak, std::abs(int{v}));
        EXPECT_GE(peak, 32000) << "heard at full scale";
        return FlatCrest(heard);
    };
    const std::size_t clamped = crestOf(loudRow);
    const double quietClamped = HeardLevelOf(quietRow);
    Form->btnStopClick();
    limitPeaks->trigger();
    ASSERT_TRUE(Form->Eq->LimitPeaks());
    const std::size_t limited = crestOf(loudRow);
    const double quietLimited = HeardLevelOf(quietRow);
    std::printf("longest flat crest: %zu samples clamped, %zu limited\n", clamped, limited);
    EXPECT_GT(clamped, 8u) << "without the limiter the crests are clamped flat";
    EXPECT_LE(limited, 2u) << "with it no crest is flattened";
    EXPECT_NEAR(Db(quietClamped / 0.25), 6.0, 0.1);
    EXPECT_NEAR(Db(quietLimited / 0.25), 6.0, 0.1) << "below full scale the limiter holds nothing down";
}

// Frames [first, first + count) of one continuous sine of `tone` Hz at half of full scale.
void WriteSinePart(const fs::path& path, std::size_t first, std::size_t count, double tone = Tone) {
    WriteWav(path, Rate, 2, 16, count, [first, tone](std::size_t frame, unsigned) {
        return 0.5 * std::sin(2 * std::numbers::pi * tone * static_cast<double>(first + frame) / Rate);
    });
}

// The largest step of the recording off a steady 1 kHz sine of the level it has on each side, in
// [from, to): windows of 10 ms, each fitted with its own amplitude and phase.
double LargestDeparture(const std::vector<std::int16_t>& stereo, std::size_t from, std::size_t to) {
    constexpr std::size_t Window = 441;
    double worst = 0;
    for (std::size_t at = from; at + Window <= std::min(to, stereo.size() / 2); at += Window / 2) {
        double re = 0, im = 0;
        for (std::size_t f = at; f < at + Window; ++f) {
            const double phase = 2 * std::numbers::pi * Tone * static_cast<double>(f) / Rate;
            re += stereo[f * 2] * std::sin(phase);
            im += stereo[f * 2] * std::cos(phase);
        }
        re *= 2.0 / Window;
        im *= 2.0 / Window;
        for (std::size_t f = at; f < at + Window; ++f) {
            const double phase = 2 * std::numbers::pi * Tone * static_cast<double>(f) / Rate;
            worst = std::max(worst, std::abs(stereo[f * 2] - (re * std::sin(phase) + im * std::cos(phase))));
        }
    }
    return worst;
}

class AlbumJoinTest : public ReplayGainTest {
protected:
    // Plays two rows of one album, each tagged with its own track gain (−3 and −9 dB) and the album
    // gain (−6 dB), and waits until the second is heard; the recording from before the start, and
    // the frame of it where the second row began (as near as the player's position tells).
    // With `restart`, the first row is played again once it is heard, as a double-click on it
    // does: the row that will join stays the same, so the player is not offered it anew.
    std::vector<std::int16_t> PlayAlbum(const fs::path& firstWav, const fs::path& secondWav,
                                        const std::string& kind, std::size_t& joinFrame,
                                        bool restart = false) {
        MonitorRecorder& monitor = MonitorRecorder::Shared();
        const fs::path first = Folder / (kind + "-first.flac"), second = Folder / (kind + "-second.flac");
        EXPECT_TRUE(EncodeWav(firstWav, first, "flacenc"));
        EXPECT_TRUE(EncodeWav(secondWav, second, "flacenc"));
        WriteGainFields(first, GainTagKind::Xiph,
                        {{"REPLAYGAIN_TRACK_GAIN", "-3.00 dB"}, {"REPLAYGAIN_ALBUM_GAIN", "-6.00 dB"}});
        WriteGainFields(second, GainTagKind::Xiph,
                        {{"REPLAYGAIN_TRACK_GAIN", "-9.00 dB"}, {"REPLAYGAIN_ALBUM_GAIN", "-6.00 dB"}});
        AddRow(first);
        AddRow(second);
        const std::size_t mark = monitor.FrameCount();
        Play(0);
        if (restart) {
            EXPECT_TRUE(WaitUntil([&] { return Form->Player->GetPosition() > 5'000'000; }));
            Play(0);
        }
        EXPECT_TRUE(WaitUntil(
            [&] {
                if (Form->PlayIndex() != 1)
                    return false;
                joinFrame = monitor.FrameCount() - mark -
                            static_cast<std::size_t>(Form->Player->GetPosition() * Rate / 10'000'000);
                return true;
            },
            std::chrono::seconds(30)));
        EXPECT_TRUE(monitor.WaitFrames(mark + joinFrame + Rate));
        return monitor.Since(mark);
    }
};

// In order (Automatic) both rows play at the album gain: the tone, cut in two, runs on across the
// join at one level with no step.
TEST_F(AlbumJoinTest, TwoRowsOfOneAlbumKeepTheAlbumGainAcrossTheJoinWithNoStep) {
    const std::size_t half = 4 * Rate;
    WriteSinePart(Folder / "first.wav", 0, half);
    WriteSinePart(Folder / "second.wav", half, half);
    ASSERT_TRUE(Form->GainAutomatic1->isChecked());
    std::size_t join = 0;
    const auto recorded = PlayAlbum(Folder / "first.wav", Folder / "second.wav", "album", join);
    ASSERT_GT(join, Rate);
    const double before =
        PeakToneAmplitude(recorded, 0, Tone, Rate, join - Rate * 6 / 10, join - Rate / 10, Rate / 20);
    const double after =
        PeakToneAmplitude(recorded, 0, Tone, Rate, join + Rate / 10, join + Rate * 6 / 10, Rate / 20);
    EXPECT_NEAR(Db(before / 0.5), -6.0, 0.1);
    EXPECT_NEAR(Db(after / 0.5), -6.0, 0.1);
    EXPECT_LE(LargestDeparture(recorded, join - Rate / 2, join + Rate / 2), 3.0) << "a step at the join";
}

// With Track each row has its own level, and the second row's starts at its first frame: its tone
// (1.5 kHz, the first row's is 1 kHz) is heard at −9 dB from the first 10 ms on, never at the
// first row's −3 dB; also when the first row was started again while the second waited to join.
TEST_F(AlbumJoinTest, WithTrackTheNextRowsLevelStartsAtItsFirstFrame) {
    constexpr double SecondTone = 1500; // 15 periods in 10 ms, as the first's 10: apart in every window
    WriteSinePart(Folder / "second.wav", 0, 2 * Rate, SecondTone);
    Choose(Form->GainTrack1);
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "the first row played again" : "played once");
        // Played again, the first row is longer than the player decodes ahead (5 s), so that its
        // end, where the join begins, comes after the second start.
        WriteSinePart(Folder / "first.wav", 0, (restart ? 8 : 4) * Rate);
        Form->btnStopClick();
        Form->Guard([&] { Form->Playlist().Clear(); });
        Form->SetPlayIndex(-1);
        std::size_t join = 0;
        const auto recorded = PlayAlbum(Folder / "first.wav", Folder / "second.wav",
                                        restart ? "again" : "track", join, restart);
        constexpr std::size_t Window = Rate / 100;
        // The first 10 ms of only the second row's tone (where the first's still sounds, or starts,
        // the windows hold some of both).
        std::size_t firstWindow = SIZE_MAX;
        for (std::size_t at = 0; at + Window <= recorded.size() / 2 && firstWindow == SIZE_MAX; at += Window)
            if (ToneAmplitude(recorded, 0, SecondTone, Rate, at, at + Window) > 0.05 &&
                ToneAmplitude(recorded, 0, Tone, Rate, at, at + Window) < 0.01)
                firstWindow = at;
        ASSERT_NE(firstWindow, SIZE_MAX) << "the second row was never heard";
        const double expected = Db(0.5) - 9.0;
        double loudest = 0;
        for (std::size_t i = 0; i < 30; ++i) { // from there on, 300 ms
            const std::size_t at = firstWindow + i * Window;
            loudest = std::max(loudest, ToneAmplitude(recorded, 0, SecondTone, Rate, at, at + Window));
        }
        EXPECT_NEAR(Db(loudest), expected, 0.2) << "the joined row at the first row's level for a while";
        const double before =
            PeakToneAmplitude(recorded, 0, Tone, Rate, firstWindow - Rate / 2, firstWindow - Window, Window);
        EXPECT_NEAR(Db(before), Db(0.5) - 3.0, 0.1);
    }
}

// Loop switched on while the next row waits to join: the row plays again at its own level. The
// next row's level, offered to the mixer for the join, must not be taken up by the loop's return
// to the start, even before the window's timer looks again (it is stopped here).
TEST_F(AlbumJoinTest, LoopSwitchedOnWhileTheNextRowWaitsKeepsTheRowsOwnLevel) {
    WriteSinePart(Folder / "first.wav", 0, 3 * Rate);
    WriteSinePart(Folder / "second.wav", 0, 3 * Rate);
    const fs::path first = Folder / "loop-first.flac", second = Folder / "loop-second.flac";
    ASSERT_TRUE(EncodeWav(Folder / "first.wav", first, "flacenc"));
    ASSERT_TRUE(EncodeWav(Folder / "second.wav", second, "flacenc"));
    WriteGainFields(first, GainTagKind::Xiph, {{"REPLAYGAIN_TRACK_GAIN", "-3.00 dB"}});
    WriteGainFields(second, GainTagKind::Xiph, {{"REPLAYGAIN_TRACK_GAIN", "-9.00 dB"}});
    Choose(Form->GainTrack1);
    AddRow(first);
    AddRow(second);
    Play(0);
    ASSERT_TRUE(WaitUntil([&] { return Form->Player->NextFileName() == second.string(); }))
        << "the next row is offered for the join";
    Form->Timer1->stop();
    Form->btnLoop->click();
    ASSERT_TRUE(Form->Player->Loop());
    // Round the end and back to the start.
    ASSERT_TRUE(
        WaitUntil([&] { return Form->Player->GetPosition() > 25'000'000; }, std::chrono::seconds(10)));
    ASSERT_TRUE(
        WaitUntil([&] { return Form->Player->GetPosition() < 10'000'000; }, std::chrono::seconds(10)));
    EXPECT_NEAR(Db(HeardLevel()), Db(0.5) - 3.0, 0.2) << "the second pass at the row's own level";
}

TEST_F(ReplayGainTest, TheChoiceSurvivesARestartInTheSettingsFile) {
    const auto settingsText = [&] {
        std::ifstream written(Folder / "Kelvaton.Settings");
        return std::string((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    };
    Choose(Form->GainAlbum1);
    Choose(Form->findChild<QAction*>("Preamp6dB1")); // −6 dB
    Form->PreventClipping1->trigger();
    std::string text = settingsText();
    EXPECT_NE(text.find("replaygain=album\nreplaygain-preamp=-6.0\nreplaygain-prevent-clipping=0\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("replaygain-fallback"), std::string::npos) << "None writes no line";
    Choose(Form->findChild<QAction*>("Fallback3dB1")); // −9 dB
    text = settingsText();
    EXPECT_NE(text.find("replaygain-prevent-clipping=0\nreplaygain-fallback=-9.0\n"), std::string::npos)
        << text;
    ASSERT_TRUE(CloseWindow());
    Open();
    EXPECT_EQ(Form->ReplayGainChoice(), (ReplayGainSettings{ReplayGainMode::Album, -6.0, false, -9.0}));
    EXPECT_TRUE(Form->GainAlbum1->isChecked());
    EXPECT_FALSE(Form->PreventClipping1->isChecked());
    EXPECT_TRUE(Form->findChild<QAction*>("Preamp6dB1")->isChecked());
    EXPECT_TRUE(Form->findChild<QAction*>("Fallback3dB1")->isChecked());
    EXPECT_FALSE(Form->findChild<QAction*>("FallbackNone1")->isChecked());
    // Back to None: the line goes, and the next start has none.
    Choose(Form->findChild<QAction*>("FallbackNone1"));
    EXPECT_EQ(settingsText().find("replaygain-fallback"), std::string::npos);
    ASSERT_TRUE(CloseWindow());
    Open();
    EXPECT_FALSE(Form->ReplayGainChoice().FallbackDb.has_value());
    EXPECT_TRUE(Form->findChild<QAction*>("FallbackNone1")->isChecked());
}

} // namespace
} // namespace kelvaton::test
