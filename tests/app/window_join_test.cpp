// Rows joined without a gap, heard at the private sound server: a tone cut in two plays on across
// the cut sample for sample (WAV, FLAC) or within the codec's smear (MP3; Ogg Vorbis, Opus and AAC
// in M4A without a jump of the tone's phase either), the window moves to the next row as the join
// is heard, and a row that cannot be opened gives its error box while the list plays on.

#include "WindowFixture.h"
#include "platform/Mp4Fixtures.h"
#include "platform/SoundTestSupport.h"
#include "tags/TagBytes.h"

#include <QAction>
#include <QMenu>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <optional>

namespace kelvaton::test {
namespace {

constexpr unsigned Rate = 44100;
constexpr double Tone = 1000;

// Frames [first, first + count) of one continuous 1 kHz sine at half of full scale.
void WriteSinePart(const std::filesystem::path& path, std::size_t first, std::size_t count,
                   unsigned rate = Rate) {
    WriteWav(path, rate, 2, 16, count, [first, rate](std::size_t frame, unsigned) {
        return 0.5 * std::sin(2 * std::numbers::pi * Tone * static_cast<double>(first + frame) / rate);
    });
}

// Where the recording departs from a steady 1 kHz sine in [from, to): windows of 10 ms, half
// overlapping, each fitted with its own amplitude and phase; the largest difference from the fit
// (in steps of the 16-bit scale) and where it was.
struct Departure {
    double Largest = 0;
    std::size_t At = 0;
};
Departure SineDeparture(const std::vector<std::int16_t>& stereo, std::size_t from, std::size_t to) {
    constexpr std::size_t Window = 441;
    Departure worst;
    for (std::size_t at = from; at + Window <= std::min(to, stereo.size() / 2); at += Window / 2) {
        for (unsigned ch = 0; ch < 2; ++ch) {
            double re = 0, im = 0;
            for (std::size_t f = at; f < at + Window; ++f) {
                const double phase = 2 * std::numbers::pi * Tone * static_cast<double>(f) / Rate;
                re += stereo[f * 2 + ch] * std::sin(phase);
                im += stereo[f * 2 + ch] * std::cos(phase);
            }
            // 441 frames are exactly ten periods: sine and cosine are orthogonal over them.
            re *= 2.0 / Window;
            im *= 2.0 / Window;
            for (std::size_t f = at; f < at + Window; ++f) {
                const double phase = 2 * std::numbers::pi * Tone * static_cast<double>(f) / Rate;
                const double d = std::abs(stereo[f * 2 + ch] - (re * std::sin(phase) + im * std::cos(phase)));
                if (d > worst.Largest)
                    worst = {d, f};
            }
        }
    }
    return worst;
}

// The longest run of frames in [from, to) below -60 dBFS on both channels.
std::size_t LongestQuiet(const std::vector<std::int16_t>& stereo, std::size_t from, std::size_t to) {
    const int limit = 33; // 0.001 of full scale
    std::size_t run = 0, longest = 0;
    for (std::size_t f = from; f < std::min(to, stereo.size() / 2); ++f) {
        run = std::abs(stereo[f * 2]) < limit && std::abs(stereo[f * 2 + 1]) < limit ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// How far the tone's phase jumps across the join at frame join, in degrees: the phase of windows of
// 10 ms every 5 ms in the 400 ms before and after it is fitted with a line on each side, leaving out
// 60 ms on either side of the join, where a lossy codec's edges smear the tone and the recorder's
// lag blurs where the join is; the two lines are compared at the join. A steady drift (a decoder
// at another rate, converted by the mixer) is part of both lines. A join that drops or repeats one
// frame jumps by 360 * 1000 / 44100 = 8.2 degrees.
double PhaseJump(const std::vector<std::int16_t>& stereo, std::size_t join) {
    constexpr std::size_t Window = 441, Step = Window / 2, Margin = Rate * 60 / 1000,
                          Span = Rate * 400 / 1000;
    const auto phaseAtJoin = [&](std::size_t from, std::size_t to) {
        std::vector<double> x, y; // window centre less join, unwrapped phase
        for (std::size_t at = from; at + Window <= std::min(to, stereo.size() / 2); at += Step) {
            double re = 0, im = 0;
            for (std::size_t f = at; f < at + Window; ++f) {
                const double phase = 2 * std::numbers::pi * Tone * static_cast<double>(f) / Rate;
                re += stereo[f * 2] * std::sin(phase);
                im += stereo[f * 2] * std::cos(phase);
            }
            const double degrees = std::atan2(im, re) * 180 / std::numbers::pi;
            y.push_back(y.empty() ? degrees : y.back() + std::remainder(degrees - y.back(), 360.0));
            x.push_back(static_cast<double>(at + Window / 2) - static_cast<double>(join));
        }
        const double n = static_cast<double>(x.size());
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            sx += x[i];
            sy += y[i];
            sxx += x[i] * x[i];
            sxy += x[i] * y[i];
        }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        return (sy - slope * sx) / n; // the line at the join
    };
    const double before = phaseAtJoin(join - Margin - Span, join - Margin);
    const double after = phaseAtJoin(join + Margin, join + Margin + Span);
    return std::abs(std::remainder(after - before, 360.0));
}

class JoinTest : public WindowTest {
protected:
    void SetUp() override {
        KELVATON_REQUIRE_SOUND_SERVER();
        Open();
        Form->show();
        Form->trkMasterVol->setValue(-100);
    }
    void TearDown() override {
        if (Form) {
            Form->btnStopClick();
            Form->Timer1->stop();
        }
    }
    void AddRow(const std::filesystem::path& path, const std::string& title,
                const std::string& album = UnknownAlbum) {
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, "Artist", title);
        e.Path = path.string();
        e.Album = album;
        Form->Playlist().Append(e);
    }
    // Two rows of no album, 5 s of 500 Hz and 5 s of 1 kHz at half of full scale.
    void AddLowAndHigh() {
        for (const auto& [name, hz] : {std::pair{"low", 500.0}, std::pair{"high", 1000.0}}) {
            const fs::path path = Folder / (std::string(name) + ".wav");
            WriteWav(path, Rate, 2, 16, 5 * Rate, [hz](std::size_t frame, unsigned) {
                return 0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(frame) / Rate);
            });
            AddRow(path, name == std::string("low") ? "Low" : "High");
        }
    }
    void Play(int row) {
        Form->ShowItem(row);
        Form->Guard([&] { Form->LwDblClick(); });
    }

    // Plays row 0 and waits for the window to move to row 1. The recording's frame where row 1's
    // first frame was heard (as near as the player's position and the recorder tell), and row 1's
    // position when the window moved.
    struct Moved {
        std::size_t JoinFrame = 0;
        std::int64_t PositionThen = -1;
    };
    Moved PlayAcrossTheJoin(MonitorRecorder& monitor) {
        Moved moved;
        Play(0);
        EXPECT_TRUE(WaitUntil(
            [&] {
                if (Form->PlayIndex() != 1)
                    return false;
                moved.PositionThen = Form->Player->GetPosition();
                // Recorded so far, less what was heard of row 1 (the recorder's own lag is a few ms).
                moved.JoinFrame =
                    monitor.FrameCount() - static_cast<std::size_t>(moved.PositionThen * Rate / 10'000'000);
                return true;
            },
            std::chrono::seconds(30)));
        return moved;
    }
};

TEST_F(JoinTest, AToneCutInTwoPlaysOnAcrossTheCutAndTheWindowMovesAsItIsHeard) {
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    const std::size_t half = 5 * Rate; // the cut at 5.000 s of a 10 s tone
    WriteSinePart(Folder / "first.wav", 0, half);
    WriteSinePart(Folder / "second.wav", half, half);
    AddRow(Folder / "first.wav", "First");
    AddRow(Folder / "second.wav", "Second");

    const Moved moved = PlayAcrossTheJoin(monitor);
    ASSERT_GE(moved.PositionThen, 0);
    EXPECT_LT(moved.PositionThen, 2'000'000) << "the window moved 200 ms or more after the join was heard";
    EXPECT_EQ(Form->Player->FileName(), (Folder / "second.wav").string());
    EXPECT_TRUE(Form->windowTitle().contains("Artist - Second")) << Form->windowTitle().toStdString();
    ASSERT_TRUE(monitor.WaitFrames(moved.JoinFrame + Rate / 2));

    const std::size_t from = moved.JoinFrame - Rate / 2, to = moved.JoinFrame + Rate / 2;
    const auto recorded = monitor.Since(0);
    EXPECT_LE(LongestQuiet(recorded, from, to), 2 * Rate / 1000) << "a gap at the join";
    const Departure d = SineDeparture(recorded, from, to);
    EXPECT_LE(d.Largest, 3.0) << "the tone broke "
                              << (static_cast<double>(d.At) - static_cast<double>(moved.JoinFrame)) * 1000 /
                                     Rate
                              << " ms from the join (underruns: " << Form->ALDSAudioOut1->Underruns() << ")";
}

// An MP3 as LAME writes it (its delay and padding in the LAME tag), or without that tag and with
// iTunes' note of them in the ID3v2 tag instead.
bool MakeMp3Noting(const fs::path& wav, const fs::path& mp3, bool itunes, std::size_t frames) {
    if (!itunes)
        return MakeMp3(wav, mp3);
    const fs::path bare = mp3.string() + ".bare";
    const std::string command = "lame --quiet -b 128 -t '" + wav.string() + "' '" + bare.string() + "'";
    if (std::system(command.c_str()) != 0)
        return false;
    char value[120];
    std::snprintf(value, sizeof value, " 00000000 %08X 00000000 %016zX 00000000 00000000", 576 + 529, frames);
    std::ifstream in(bare, std::ios::binary);
    const std::string audio((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(mp3, std::ios::binary)
        << Id3v2Tag(Frame("COMM", std::string(1, '\0') + "eng" + "iTunSMPB" + std::string(1, '\0') + value))
        << audio;
    return true;
}

TEST_F(JoinTest, AToneCutInTwoAsMp3PlaysOnWithoutAGap) {
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    const std::size_t half = 5 * Rate;
    WriteSinePart(Folder / "first.wav", 0, half);
    WriteSinePart(Folder / "second.wav", half, half);
    for (const bool itunes : {false, true}) {
        SCOPED_TRACE(itunes ? "iTunes' note" : "LAME's tag");
        Form->btnStopClick();
        Form->Guard([&] { Form->Playlist().Clear(); });
        Form->SetPlayIndex(-1);
        const std::string kind = itunes ? "-itunes" : "";
        const fs::path first = Folder / ("first" + kind + ".mp3"),
                       second = Folder / ("second" + kind + ".mp3");
        ASSERT_TRUE(MakeMp3Noting(Folder / "first.wav", first, itunes, half));
        ASSERT_TRUE(MakeMp3Noting(Folder / "second.wav", second, itunes, half));
        AddRow(first, "First");
        AddRow(second, "Second");

        const Moved moved = PlayAcrossTheJoin(monitor);
        EXPECT_EQ(Form->Player->FileName(), second.string());
        ASSERT_TRUE(monitor.WaitFrames(moved.JoinFrame + Rate / 2));
        const auto recorded = monitor.Since(0);
        EXPECT_LE(LongestQuiet(recorded, moved.JoinFrame - Rate / 2, moved.JoinFrame + Rate / 2), Rate / 1000)
            << "the encoder's delay and padding were not trimmed";
    }
}

// Each half of the tone encoded on its own, cut at a sample that is no block's boundary: FLAC,
// Vorbis and Opus decoders hand on exactly the recording (Opus's pre-skip and end trimming
// honoured), and an M4A's AAC priming and padding are cut to the frame where iTunes' item or the
// edit list notes them (mp4mux writes neither, so the test adds them). Opus encodes 48 kHz only,
// so its halves are written at that rate.
enum class Note { None, Itunes, EditList };

TEST_F(JoinTest, AToneCutInTwoPlaysOnWithoutAGapInEveryCompressedFormat) {
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    const struct {
        const char* Case;
        const char* Extension;
        const char* Elements;
        unsigned FileRate;
        enum Note Note;
        // The largest step off the steady tone near the join, for a lossless codec only: a lossy one
        // smears each file's abrupt edges (Vorbis by some 800 steps, AAC by up to 11000), and the
        // mixer's conversion of Opus's 48 kHz by nearest frame departs by some 1500 everywhere.
        std::optional<double> Departure;
    } cases[] = {
        {"FLAC", "flac", "flacenc", Rate, Note::None, 3.0},
        {"Ogg Vorbis", "ogg", "vorbisenc ! oggmux", Rate, Note::None, std::nullopt},
        {"Opus", "opus", "opusenc bitrate=128000 ! oggmux", 48000, Note::None, std::nullopt},
        {"M4A, iTunes' note", "m4a", AacInM4a, Rate, Note::Itunes, std::nullopt},
        {"M4A, an edit list", "m4a", AacInM4a, Rate, Note::EditList, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        Form->btnStopClick();
        Form->Guard([&] { Form->Playlist().Clear(); });
        Form->SetPlayIndex(-1);
        const std::size_t whole = 3 * c.FileRate, cut = 2 * c.FileRate + 1237;
        const std::string name = std::string(c.Case).substr(0, 4) + std::to_string(static_cast<int>(c.Note));
        const fs::path halves[] = {Folder / (name + "-first." + c.Extension),
                                   Folder / (name + "-second." + c.Extension)};
        WriteSinePart(Folder / "first.wav", 0, cut, c.FileRate);
        WriteSinePart(Folder / "second.wav", cut, whole - cut, c.FileRate);
        ASSERT_TRUE(EncodeWav(Folder / "first.wav", halves[0], c.Elements));
        ASSERT_TRUE(EncodeWav(Folder / "second.wav", halves[1], c.Elements));
        if (c.Note == Note::Itunes) {
            NoteItunesGap(halves[0], AacPriming, 0, cut);
            NoteItunesGap(halves[1], AacPriming, 0, whole - cut);
        } else if (c.Note == Note::EditList) {
            CutWithEditList(halves[0], AacPriming, cut, c.FileRate);
            CutWithEditList(halves[1], AacPriming, whole - cut, c.FileRate);
        }
        AddRow(halves[0], "First");
        AddRow(halves[1], "Second");

        const Moved moved = PlayAcrossTheJoin(monitor);
        EXPECT_EQ(Form->Player->FileName(), halves[1].string());
        ASSERT_TRUE(monitor.WaitFrames(moved.JoinFrame + Rate / 2));
        const std::size_t from = moved.JoinFrame - Rate / 2, to = moved.JoinFrame + Rate / 2;
        const auto recorded = monitor.Since(0);
        const std::size_t quiet = LongestQuiet(recorded, from, to);
        const double jump = PhaseJump(recorded, moved.JoinFrame);
        const Departure d = SineDeparture(recorded, from, to);
        EXPECT_LE(quiet, 2 * Rate / 1000) << "a gap at the join: " << quiet * 1000.0 / Rate << " ms";
        EXPECT_LE(jump, 3.0) << "the tone's phase jumped at the join by " << jump << " degrees";
        if (c.Departure) {
            EXPECT_LE(d.Largest, *c.Departure)
                << "the tone broke "
                << (static_cast<double>(d.At) - static_cast<double>(moved.JoinFrame)) * 1000 / Rate
                << " ms from the join";
        }
    }
}

TEST_F(JoinTest, ALoopingRowJoinsItselfWithoutAGap) {
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    WriteSinePart(Folder / "loop.wav", 0, Rate); // 1 s: whole periods, so the loop continues the tone
    AddRow(Folder / "loop.wav", "Loop");
    Form->btnLoopClick();
    const std::size_t mark = monitor.FrameCount();
    Play(0);
    // The first loud frame is the file's first; then three seconds more.
    std::size_t start = SIZE_MAX;
    ASSERT_TRUE(WaitUntil([&] {
        if (start == SIZE_MAX)
            start = FirstLoudFrame(monitor.Since(mark), 0.01);
        return start != SIZE_MAX && monitor.FrameCount() > mark + start + 3 * Rate;
    }));
    const auto recorded = monitor.Since(mark);
    for (std::size_t pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        const std::size_t join = start + pass * Rate;
        EXPECT_LE(LongestQuiet(recorded, join - Rate / 5, join + Rate / 5), 2 * Rate / 1000);
        EXPECT_LE(SineDeparture(recorded, join - Rate / 5, join + Rate / 5).Largest, 3.0);
    }
    EXPECT_EQ(Form->PlayIndex(), 0);
    EXPECT_TRUE(Form->Player->Enabled());
}

// Shuffle joins its rows too, across the end of a pass into the next one. Each row is the same
// second of whole periods, so in any order the tone runs on unbroken.
TEST_F(JoinTest, ShuffledRowsJoinAcrossTheEndOfAPass) {
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    for (const char* name : {"a", "b", "c"}) {
        WriteSinePart(Folder / (std::string(name) + ".wav"), 0, Rate);
        AddRow(Folder / (std::string(name) + ".wav"), name);
    }
    Form->Shuffle1->trigger();
    ASSERT_TRUE(Form->PlayOrderChoice().Shuffle);
    const std::size_t mark = monitor.FrameCount();
    Play(0);
    std::size_t start = SIZE_MAX;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (start == SIZE_MAX)
                start = FirstLoudFrame(monitor.Since(mark), 0.01);
            return start != SIZE_MAX && monitor.FrameCount() > mark + start + 5 * Rate + Rate / 2;
        },
        std::chrono::seconds(30)));
    const auto recorded = monitor.Since(mark);
    for (std::size_t row = 1; row <= 5; ++row) { // the third join opens the second pass
        SCOPED_TRACE(row);
        const std::size_t join = start + row * Rate;
        EXPECT_LE(LongestQuiet(recorded, join - Rate / 5, join + Rate / 5), 2 * Rate / 1000);
        EXPECT_LE(SineDeparture(recorded, join - Rate / 5, join + Rate / 5).Largest, 3.0);
    }
    EXPECT_TRUE(Form->Player->Enabled());
    EXPECT_EQ(Dialogs.TextsOf("error").size(), 0u);
}

// The amplitude of a tone of `hz` in each 10 ms of the recording's left channel, from frame `from`
// on (441 frames hold whole periods of 500 Hz and 1 kHz alike, so each tone's fit ignores the other).
std::vector<double> ToneLevels(const std::vector<std::int16_t>& stereo, std::size_t from, double hz) {
    constexpr std::size_t Window = 441;
    std::vector<double> levels;
    for (std::size_t at = from; at + Window <= stereo.size() / 2; at += Window) {
        double re = 0, im = 0;
        for (std::size_t f = at; f < at + Window; ++f) {
            const double phase = 2 * std::numbers::pi * hz * static_cast<double>(f) / Rate;
            re += stereo[f * 2] * std::sin(phase);
            im += stereo[f * 2] * std::cos(phase);
        }
        levels.push_back(std::hypot(re, im) * 2.0 / Window / 32768.0);
    }
    return levels;
}

// The longest run of windows of 10 ms (ToneLevels) with both tones above 1/50 of their full level:
// where two rows were heard together (a window where one sound begins or ends alone shows every
// tone for a moment). Its first and last window and its length in windows; 0 when there is none.
struct Together {
    std::size_t First = 0, Last = 0, Windows = 0;
};
Together HeardTogether(const std::vector<double>& low, const std::vector<double>& high) {
    Together longest;
    std::size_t run = 0;
    for (std::size_t w = 0; w < std::min(low.size(), high.size()); ++w) {
        run = low[w] > 0.01 && high[w] > 0.01 ? run + 1 : 0;
        if (run > longest.Windows)
            longest = {w + 1 - run, w, run};
    }
    return longest;
}

// Rows of two albums with "Crossfade" at 2 s: the second row's tone rises while the first's falls,
// both heard together for the fade's length, in the one stream of the sound output.
TEST_F(JoinTest, WithCrossfadeTheNextAlbumFadesInOverTheEndOfTheRow) {
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    AddLowAndHigh();
    Form->Crossfade1->findChild<QAction*>("Crossfade2s1")->trigger();
    ASSERT_EQ(Form->CrossfadeSeconds(), 2);

    const std::size_t mark = monitor.FrameCount();
    Play(0);
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return !Form->Crossfading(); }));
    ASSERT_TRUE(monitor.WaitFrames(monitor.FrameCount() + Rate));
    const auto recorded = monitor.Since(mark);
    const std::vector<double> low = ToneLevels(recorded, 0, 500), high = ToneLevels(recorded, 0, 1000);

    const Together together = HeardTogether(low, high);
    ASSERT_GT(together.Windows, 0u) << "the two rows were never heard together";
    const std::size_t first = together.First, last = together.Last;
    const double overlap = static_cast<double>(together.Windows) / 100.0;
    ASSERT_NEAR(overlap, 2.0, 0.3) << "seconds heard together";
    const std::size_t quarter = (last - first) / 4;
    EXPECT_GT(low[first + quarter], low[last - quarter]) << "the first row did not fall";
    EXPECT_LT(high[first + quarter], high[last - quarter]) << "the second row did not rise";
    EXPECT_GT(high.at(last + 50), 0.2) << "the second row did not reach its full level";
    EXPECT_EQ(Form->Player->FileName(), (Folder / "high.wav").string());
    EXPECT_TRUE(Form->windowTitle().contains("Artist - High")) << Form->windowTitle().toStdString();
}

// The level and phase of a tone of `hz` in windows of 10 ms every 5 ms of [from, to) of the
// recording's left channel (as ToneLevels, the other tone of the fade does not count).
struct ToneWindow {
    double Level = 0;   // of full scale
    double Degrees = 0; // the phase against a sine that began at frame 0, unwrapped
};
std::vector<ToneWindow> ToneTrack(const std::vector<std::int16_t>& stereo, std::size_t from, std::size_t to,
                                  double hz) {
    constexpr std::size_t Window = 441;
    std::vector<ToneWindow> track;
    for (std::size_t at = from; at + Window <= std::min(to, stereo.size() / 2); at += Window / 2) {
        double re = 0, im = 0;
        for (std::size_t f = at; f < at + Window; ++f) {
            const double phase = 2 * std::numbers::pi * hz * static_cast<double>(f) / Rate;
            re += stereo[f * 2] * std::sin(phase);
            im += stereo[f * 2] * std::cos(phase);
        }
        const double degrees = std::atan2(im, re) * 180 / std::numbers::pi;
        track.push_back({std::hypot(re, im) * 2.0 / Window / 32768.0,
                         track.empty()
                             ? degrees
                             : track.back().Degrees + std::remainder(degrees - track.back().Degrees, 360.0)});
    }
    return track;
}

// Where a fade begins, the row fading out plays on as it was: its 1 kHz tone is never silent, keeps
// one phase throughout (nothing of it heard twice or left out: one frame is 8.2 degrees) and its
// level only falls, a little at a time, while the next row's 500 Hz rises beside it.
TEST_F(JoinTest, WithCrossfadeTheRowFadingOutPlaysOnUnbrokenWhereTheFadeBegins) {
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    WriteSinePart(Folder / "high.wav", 0, 5 * Rate);
    WriteWav(Folder / "low.wav", Rate, 2, 16, 5 * Rate, [](std::size_t frame, unsigned) {
        return 0.5 * std::sin(2 * std::numbers::pi * 500 * static_cast<double>(frame) / Rate);
    });
    AddRow(Folder / "high.wav", "High");
    AddRow(Folder / "low.wav", "Low");
    Form->Crossfade1->findChild<QAction*>("Crossfade2s1")->trigger();

    Play(0);
    ASSERT_TRUE(WaitUntil([&] { return Form->Crossfading(); }));
    // Heard from about here on, the sound device's latency later.
    const std::size_t begun = monitor.FrameCount();
    ASSERT_TRUE(
        WaitUntil([&] { return monitor.FrameCount() >= begun + Rate; })); // the fade moves on meanwhile
    const std::size_t from = begun - Rate / 2, to = begun + Rate;
    const auto recorded = monitor.Since(0);
    EXPECT_LE(LongestQuiet(recorded, from, to), 2 * Rate / 1000) << "a gap in the row fading out";

    const std::vector<ToneWindow> track = ToneTrack(recorded, from, to, Tone);
    ASSERT_GT(track.size(), 100u);
    EXPECT_GT(track.front().Level, 0.45) << "the row played at its full level before the fade";
    EXPECT_LT(track.back().Level, 0.8 * track.front().Level) << "the row did not fade out";
    // From one window to the next (5 ms): the fade's steps move the level by less than 2 %.
    double fall = 1, rise = 1;
    for (std::size_t w = 1; w < track.size(); ++w) {
        fall = std::min(fall, track[w].Level / track[w - 1].Level);
        rise = std::max(rise, track[w].Level / track[w - 1].Level);
    }
    EXPECT_GE(fall, 0.95) << "the level fell at once";
    EXPECT_LE(rise, 1.02) << "the level rose";
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(track.size());
    for (std::size_t w = 0; w < track.size(); ++w) {
        const double x = static_cast<double>(w);
        sx += x;
        sy += track[w].Degrees;
        sxx += x * x;
        sxy += x * track[w].Degrees;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), offset = (sy - slope * sx) / n;
    double worst = 0;
    for (std::size_t w = 0; w < track.size(); ++w)
        worst = std::max(worst, std::abs(track[w].Degrees - (offset + slope * static_cast<double>(w))));
    EXPECT_LE(worst, 2.0) << "degrees off the tone's one phase";
}

// With "Crossfade on manual jumps", Next during a row fades the next row in over it, rows of one
// album too: both are heard together for the fade's length, or for what was left of the playing
// row when that is less.
TEST_F(JoinTest, WithCrossfadeOnManualJumpsNextFadesInOverThePlayingRow) {
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    AddLowAndHigh();
    AddRow(Folder / "low.wav", "Low", "One Album");
    AddRow(Folder / "high.wav", "High", "One Album");
    Form->Crossfade1->findChild<QAction*>("Crossfade2s1")->trigger();
    Form->CrossfadeManual1->trigger();
    ASSERT_TRUE(Form->CrossfadeOnManualJumps());
    struct Case {
        int Row;           // low; the next row is high
        std::int64_t AtMs; // Next when this much of it was heard
    };
    for (const Case c : {Case{0, 1000}, Case{2, 1000}, Case{2, 4000}}) {
        SCOPED_TRACE(testing::Message() << "row " << c.Row << " at " << c.AtMs << " ms");
        Form->btnStopClick();
        const std::size_t mark = monitor.FrameCount();
        Play(c.Row);
        ASSERT_TRUE(WaitUntil([&] { return Form->Player->GetPosition() >= c.AtMs * 10'000; }));
        const double left =
            static_cast<double>(Form->Player->GetStopPosition() - Form->Player->GetPosition()) / 1e7;
        Form->Guard([&] { Form->NextClick(); });
        ASSERT_EQ(Form->PlayIndex(), c.Row + 1);
        EXPECT_TRUE(Form->Crossfading());
        ASSERT_TRUE(WaitUntil([&] { return !Form->Crossfading(); }));
        const std::size_t ended = monitor.FrameCount();
        ASSERT_TRUE(WaitUntil([&] { return monitor.FrameCount() >= ended + Rate / 2; }));
        const auto recorded = monitor.Since(mark);
        const std::vector<double> low = ToneLevels(recorded, 0, 500), high = ToneLevels(recorded, 0, 1000);
        const Together together = HeardTogether(low, high);
        EXPECT_NEAR(static_cast<double>(together.Windows) / 100.0, std::min(2.0, left), 0.3)
            << "seconds heard together";
        EXPECT_GT(high.back(), 0.45) << "the next row did not reach its full level";
        EXPECT_LT(low.back(), 0.01) << "the row faded out is still heard";
    }
}

// Next during a fade, with "Crossfade on manual jumps": the row that was fading in fades out from
// the level it had reached (it does not leap to its full level first) and the row after it rises.
TEST_F(JoinTest, WithCrossfadeOnManualJumpsNextDuringAFadeFadesTheRisingRowFromWhereItIs) {
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    AddLowAndHigh();
    WriteWav(Folder / "third.wav", Rate, 2, 16, 5 * Rate, [](std::size_t frame, unsigned) {
        return 0.5 * std::sin(2 * std::numbers::pi * 1500 * static_cast<double>(frame) / Rate);
    });
    AddRow(Folder / "third.wav", "Third");
    Form->Crossfade1->findChild<QAction*>("Crossfade2s1")->trigger();
    Form->CrossfadeManual1->trigger();

    const std::size_t mark = monitor.FrameCount();
    Play(0);
    ASSERT_TRUE(WaitUntil([&] { return Form->Crossfading(); }));
    // About half way into the fade.
    ASSERT_TRUE(WaitUntil([&] { return Form->Player->GetPosition() >= 12'000'000; }));
    Form->Guard([&] { Form->NextClick(); });
    ASSERT_EQ(Form->PlayIndex(), 2);
    ASSERT_TRUE(WaitUntil([&] { return !Form->Crossfading(); }));
    const std::size_t ended = monitor.FrameCount();
    ASSERT_TRUE(WaitUntil([&] { return monitor.FrameCount() >= ended + Rate / 2; }));
    const auto recorded = monitor.Since(mark);
    const std::vector<double> high = ToneLevels(recorded, 0, 1000), third = ToneLevels(recorded, 0, 1500);
    EXPECT_LT(*std::max_element(high.begin(), high.end()), 0.4) << "the rising row leapt up";
    EXPECT_GT(*std::max_element(high.begin(), high.end()), 0.1) << "the rising row was never heard";
    EXPECT_LT(high.back(), 0.01) << "the rising row is still heard";
    EXPECT_GT(third.back(), 0.45) << "the row after it did not reach its full level";
}

// Stop, Pause and a seek during a fade: Stop stops both rows, Pause holds both and Play goes on
// with both, a seek ends the fade with the next row at its full level.
TEST_F(JoinTest, StopPauseAndASeekDuringAFade) {
    AddLowAndHigh();
    Form->Crossfade1->findChild<QAction*>("Crossfade2s1")->trigger();
    enum class Act { Stop, Pause, Seek };
    for (const Act act : {Act::Stop, Act::Pause, Act::Seek}) {
        SCOPED_TRACE(static_cast<int>(act));
        Form->btnStopClick();
        Play(0);
        ASSERT_TRUE(WaitUntil([&] { return Form->Crossfading(); }));
        ASSERT_EQ(Form->PlayIndex(), 1);
        ASSERT_TRUE(Form->FadePlayer->Enabled());
        switch (act) {
        case Act::Stop:
            Form->btnStopClick();
            EXPECT_FALSE(Form->Crossfading());
            EXPECT_FALSE(Form->FadePlayer->Enabled());
            EXPECT_FALSE(Form->Player->Enabled());
            break;
        case Act::Pause: {
            Form->btnPauseClick();
            EXPECT_TRUE(Form->Player->Paused());
            EXPECT_TRUE(Form->FadePlayer->Paused());
            EXPECT_TRUE(Form->Crossfading());
            Form->btnPauseClick();
            EXPECT_FALSE(Form->FadePlayer->Paused());
            EXPECT_TRUE(WaitUntil([&] { return !Form->Crossfading(); })) << "the fade did not go on";
            break;
        }
        case Act::Seek:
            Form->SeekBy(1000);
            EXPECT_FALSE(Form->Crossfading());
            EXPECT_FALSE(Form->FadePlayer->Enabled());
            EXPECT_TRUE(Form->Player->Enabled());
            EXPECT_DOUBLE_EQ(Form->Mix->Channel(0).Coeficient(), 1.0);
            break;
        }
    }
}

// With "Crossfade" on, consecutive rows of one album still join without a gap and without a fade:
// the tone cut in two runs on unbroken.
TEST_F(JoinTest, WithCrossfadeRowsOfOneAlbumJoinWithoutAGapOrAFade) {
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    const std::size_t half = 3 * Rate;
    WriteSinePart(Folder / "first.wav", 0, half);
    WriteSinePart(Folder / "second.wav", half, half);
    AddRow(Folder / "first.wav", "First", "One Album");
    AddRow(Folder / "second.wav", "Second", "One Album");
    Form->Crossfade1->findChild<QAction*>("Crossfade2s1")->trigger();

    const Moved moved = PlayAcrossTheJoin(monitor);
    EXPECT_FALSE(Form->Crossfading());
    ASSERT_TRUE(monitor.WaitFrames(moved.JoinFrame + Rate / 2));
    const std::size_t from = moved.JoinFrame - 2 * Rate, to = moved.JoinFrame + Rate / 2;
    const auto recorded = monitor.Since(0);
    EXPECT_LE(LongestQuiet(recorded, from, to), 2 * Rate / 1000) << "a gap at the join";
    EXPECT_LE(SineDeparture(recorded, from, to).Largest, 3.0) << "the tone faded or broke";
}

TEST_F(JoinTest, ANextRowThatCannotBeOpenedGivesItsErrorBoxAndTheListPlaysOn) {
    WriteSinePart(Folder / "a.wav", 0, Rate / 2);
    WriteSinePart(Folder / "c.wav", 0, 2 * Rate);
    AddRow(Folder / "a.wav", "A");
    AddRow(Folder / "missing.wav", "Missing");
    AddRow(Folder / "c.wav", "C");
    Play(0);
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 2 && Form->Player->Enabled(); }));
    EXPECT_EQ(Form->Player->FileName(), (Folder / "c.wav").string());
    const auto errors = Dialogs.TextsOf("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("missing.wav"), std::string::npos) << errors[0];
}

} // namespace
} // namespace kelvaton::test
