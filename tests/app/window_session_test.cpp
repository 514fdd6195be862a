// The list menu's "Stop after this song", "Resume where I left off" and "Sound output", heard at the
// private sound server through the real window.

#include "WindowFixture.h"
#include "app/ControlTexts.h"
#include "app/OrderSettings.h"
#include "platform/DeviceVolume.h"
#include "platform/SoundTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>

#include <fstream>
#include <sstream>

namespace kelvaton::test {
namespace {

// Heard sound is measured at this rate, so adding Rate to a frame count means one second later and
// Rate / 20 is a window of 50 ms (2205 frames). The test songs are written at 11025 Hz and reach
// the recorder resampled.
constexpr unsigned Rate = 44100;

// Every test begins with a window open and shown. A test that needs a next start closes or drops
// that window and calls Open() again. Folder stays the same throughout, so settings, the running
// mark and the playlist pass from one run to the next.
class SessionTest : public WindowTest {
protected:
    void SetUp() override {
        Open();
        Form->show();
    }
    void TearDown() override {
        // A test can drop its window with Form.reset(), so Form may be empty here.
        if (Form)
            Form->Timer1->stop();
    }
    // A row for a WAV file of the given samples (mono, 11025 Hz: long files stay small).
    void AddFile(const std::string& name, double seconds, const std::function<double(double)>& at) {
        const auto path = Folder / name;
        constexpr unsigned rate = 11025;
        // The callback gets seconds, not frames, so a song can change its tone at a given time. 90
        // s make 992250 frames, about 2 MB.
        WriteWav(path, rate, 1, 16, static_cast<std::size_t>(seconds * rate),
                 [&](std::size_t frame, unsigned) { return at(static_cast<double>(frame) / rate); });
        // The entry's number counts from 1, while DoubleClick and PlayIndex count rows from 0: the
        // first file added has number 1 and is row 0. Rows follow the order of the AddFile calls.
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, name, "Song");
        e.Path = path.string();
        Form->Playlist().Append(e);
    }
    void AddTone(const std::string& name, double seconds, double frequency) {
        AddFile(name, seconds,
                [=](double t) { return 0.5 * std::sin(2 * std::numbers::pi * frequency * t); });
    }
    // LwDblClick takes no row, so ShowItem has to come first to tell it which one is meant.
    void DoubleClick(int row) {
        Form->ShowItem(row);
        Form->Guard([&] { Form->LwDblClick(); });
    }
    // Reads the file afresh on each call, so a test sees what has been written so far, even while
    // the window is open. A file that does not exist gives an empty string.
    std::string SettingsText() {
        std::ifstream in(Folder / "Kelvaton.Settings");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// Looks at the left channel. from and frames count frames, while heard holds two samples for each
// frame, which is why callers compare positions with size() / 2.
double Tone(const std::vector<std::int16_t>& heard, double frequency, std::size_t from, std::size_t frames) {
    return ToneAmplitude(heard, 0, frequency, Rate, from, from + frames);
}

// Each row has a tone of its own, so the recording tells which rows were played: 440 Hz must be
// there and 880 Hz must not.
TEST_F(SessionTest, StopAfterThisSongStopsOnceAtTheEndOfThePlayingRow) {
    KELVATON_REQUIRE_SOUND_SERVER();
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    AddTone("a.wav", 0.6, 440);
    AddTone("b.wav", 0.6, 880);
    AddTone("c.wav", 0.6, 1320);
    Form->trkMasterVol->setValue(-100);
    const QList<QAction*> items = Form->PopupMenuUgrik->actions();
    EXPECT_GT(items.indexOf(Form->StopAfterSong1), items.indexOf(Form->Gotonowplaying1));
    EXPECT_LT(items.indexOf(Form->StopAfterSong1), items.indexOf(Form->RepeatList1));
    EXPECT_EQ(Form->StopAfterSong1->text(), "Stop after this song");
    EXPECT_FALSE(Form->StopAfterSong1->isChecked());

    DoubleClick(0);
    // Chosen while row 0 is already playing, so it applies to that row's end.
    Form->StopAfterSong1->trigger();
    EXPECT_TRUE(Form->StopAfterSong1->isChecked());
    const std::size_t mark = monitor.FrameCount();
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayTransport().Resting(); }));
    EXPECT_EQ(Form->Player->FileName(), (Folder / "a.wav").string()) << "the next row never started";
    EXPECT_FALSE(Form->Player->Enabled());
    // The index has moved on although the player still holds a.wav: the follower is chosen but not
    // opened.
    EXPECT_EQ(Form->PlayIndex(), 1) << "the next row waits for Play";
    EXPECT_FALSE(Form->StopAfterSong1->isChecked()) << "once";

    const std::size_t stopped = monitor.FrameCount();
    // Another second is recorded after the stop, so a follower that starts late would be caught as
    // well.
    ASSERT_TRUE(monitor.WaitFrames(stopped + Rate));
    const std::vector<std::int16_t> heard = monitor.Since(0);
    EXPECT_GT(PeakToneAmplitude(heard, 0, 440, Rate, mark, stopped), 0.1) << "the row was heard";
    EXPECT_LT(PeakToneAmplitude(heard, 0, 880, Rate, mark, stopped + Rate), 0.01) << "its follower was not";
    // The first third of a second is left out, as sound already handed to the server may still be
    // running out.
    EXPECT_LT(Rms(heard, 0, stopped + Rate / 3, stopped + Rate), 0.001) << "silence after it";

    // Play goes on with the next row, and after that the list moves on again.
    Form->btnPlay->click();
    EXPECT_EQ(Form->Player->FileName(), (Folder / "b.wav").string());
    // Index 2 is reached without a click, when b.wav ends by itself, which shows that the stop did
    // not stay in force.
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 2; }));
    Form->btnStop->click();
}

// Quit at 1:23 of row 3; the next start shows that row and place, and Play is heard from there. The
// row's file tells the place by its tone: 500 Hz before 1:22.8, 1500 Hz until 1:23.2, 3000 Hz after.
TEST_F(SessionTest, ResumeGoesOnWhereQuitLeftOffAndNotAfterAKill) {
    KELVATON_REQUIRE_SOUND_SERVER();
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    // Three short rows come first, so that the resumed row is 3 and cannot be mistaken for a start
    // at the top of the list.
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        AddTone(name, 0.5, 440);
    AddFile("long.wav", 90, [](double t) {
        const double f = t < 82.8 ? 500 : t < 83.2 ? 1500 : 3000;
        return 0.5 * std::sin(2 * std::numbers::pi * f * t);
    });
    EXPECT_EQ(Form->Resume1->text(), "Resume where I left off");
    EXPECT_FALSE(Form->Resume1->isChecked()) << "off at first";
    Form->Resume1->trigger();
    // The mark and the settings line are there as soon as the item is turned on, not at Quit.
    EXPECT_TRUE(std::filesystem::exists(Folder / "Kelvaton.Running"));
    EXPECT_EQ(SettingsText(), "order=repeat-list\nshuffle=0\nevery-format-and-tag=1\nresume=1\n");

    DoubleClick(3);
    // Paused before the seek, so the place cannot drift before the window closes. The player
    // counts in units of 100 ns: 830'000'000 is 83 s, written to the settings as 83000 ms.
    Form->btnPause->click();
    Form->Player->Seek(830'000'000);
    ASSERT_TRUE(CloseWindow());
    EXPECT_FALSE(std::filesystem::exists(Folder / "Kelvaton.Running")) << "Quit ends the run";
    EXPECT_EQ(
        SettingsText(),
        "order=repeat-list\nshuffle=0\nevery-format-and-tag=1\nresume=1\nresume-row=3\nresume-at=83000\n");

    Open();
    Form->show();
    Form->trkMasterVol->setValue(-100);
    EXPECT_TRUE(Form->Resume1->isChecked());
    ASSERT_TRUE(Form->ResumePlace().has_value());
    EXPECT_EQ(*Form->ResumePlace(), (std::pair<int, std::int64_t>{3, 83000}));
    EXPECT_EQ(Form->PlayIndex(), 3);
    EXPECT_EQ(Form->SelectedRow(), 3);
    EXPECT_EQ(Form->lblKezd->text().toStdString(), "1:23.00");
    // The bar counts thousandths of the song: 83 * 1000 / 90 is 922 in whole numbers.
    EXPECT_EQ(Form->TrackTime->value(), 83 * 1000 / 90);
    EXPECT_FALSE(Form->Player->Enabled()) << "nothing plays before Play";

    // Taken before Play, so that sound recorded earlier is not found as the first loud frame.
    const std::size_t mark = monitor.FrameCount();
    Form->btnPlay->click();
    EXPECT_FALSE(Form->Player->Paused());
    ASSERT_TRUE(monitor.WaitFor([&](const std::vector<std::int16_t>& all) {
        // mark counts frames and all holds two samples for each, hence mark * 2. If the copy is
        // still shorter than the mark, the search starts at its end. SIZE_MAX means nothing loud
        // yet; otherwise wait until more than a second has followed the first sound, which the
        // checks below measure.
        const std::size_t first = FirstLoudFrame(all, 0.05, mark * 2 > all.size() ? all.size() / 2 : mark);
        return first != SIZE_MAX && all.size() / 2 > first + Rate;
    }));
    const std::vector<std::int16_t> heard = monitor.Since(0);
    const std::size_t first = FirstLoudFrame(heard, 0.05, mark);
    const std::size_t window = Rate / 20;
    EXPECT_GT(Tone(heard, 1500, first, window), 0.2) << "heard from 1:22.8 … 1:23.2";
    EXPECT_LT(Tone(heard, 500, first, Rate / 2), 0.02) << "nothing of what comes before it";
    // Moves a 50 ms window on in steps of 441 frames (10 ms) until it holds enough of the 3000 Hz
    // tone. Playing from 1:23.0, that tone is due after 0.2 s, and the window notices it slightly
    // early, once part of it is filled. If the tone never comes, the loop ends about a second on
    // and the upper bound below fails.
    std::size_t later = first;
    while (later < first + Rate && Tone(heard, 3000, later, window) < 0.2)
        later += window / 5;
    const double gap = static_cast<double>(later - first) / Rate;
    EXPECT_GT(gap, 0.1) << "1:23.2 came " << gap << " s after the first sound";
    EXPECT_LT(gap, 0.35) << "1:23.2 came " << gap << " s after the first sound";
    EXPECT_FALSE(Form->ResumePlace().has_value()) << "Play went there";

    // A run that ends without Quit (a crash, a kill) leaves its mark, and the next start does not
    // resume: it starts as without the item.
    EXPECT_TRUE(std::filesystem::exists(Folder / "Kelvaton.Running"));
    // Destroying the window without CloseWindow() plays the part of the kill: the steps of Quit
    // are left out, so the mark stays for the next start to find.
    Form.reset();
    Open();
    EXPECT_TRUE(Form->Resume1->isChecked());
    EXPECT_FALSE(Form->ResumePlace().has_value());
    EXPECT_TRUE(Form->lblKezd->text().isEmpty());
    Form->btnPlay->click();
    EXPECT_EQ(Form->Player->FileName(), (Folder / "long.wav").string()) << "the row Kelvaton.Last keeps";
    // 20'000'000 is 2 s, far below the 83 s a resume would give.
    EXPECT_LT(Form->Player->GetPosition(), 20'000'000) << "from its beginning";
    Form->btnStop->click();

    // Turned off, Quit records nothing and the run leaves no mark.
    Form->Resume1->trigger();
    // Turning the item off removes the mark at once. The close after it then leaves neither
    // resume-row nor resume-at in the settings.
    EXPECT_FALSE(std::filesystem::exists(Folder / "Kelvaton.Running"));
    ASSERT_TRUE(CloseWindow());
    EXPECT_EQ(SettingsText(), "order=repeat-list\nshuffle=0\nevery-format-and-tag=1\n");
}

// Checks the text exactly, then reads it back and compares the whole struct, so a field lost on
// either way shows up. The cases below cover text that the encoder would not write.
TEST(SettingsFileTest, ResumeAndTheSoundOutputAreLinesOfTheirOwn) {
    OrderSettings s;
    s.Resume = true;
    s.ResumeRow = 12;
    s.ResumeAtMs = 4'000'123;
    s.SoundOutput = "USB Headset Analog Stereo";
    const std::string text = EncodeOrderSettings(s);
    EXPECT_EQ(text, "order=repeat-list\nshuffle=0\nevery-format-and-tag=1\nresume=1\nresume-row=12\n"
                    "resume-at=4000123\nsound-output=USB Headset Analog Stereo\n");
    EXPECT_EQ(DecodeOrderSettings(text), s);
    struct Case {
        const char* Text;
        int Row;
        std::int64_t At;
        const char* Output;
    };
    // A value has to be a number to its last character: "12s" gives 0, not 12. A negative row
    // becomes -1, meaning none, and an empty output becomes "Default". Carriage returns at line
    // ends are dropped, so "2\r" is still row 2.
    const Case cases[] = {
        {"resume-row=x\nresume-at=12s\n", -1, 0, "Default"},
        {"resume-row=-3\nresume-at=-1\nsound-output=\n", -1, 0, "Default"},
        {"resume-row=2\r\nresume-at=99\r\nsound-output=Speakers\r\n", 2, 99, "Speakers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const OrderSettings read = DecodeOrderSettings(c.Text);
        EXPECT_EQ(read.ResumeRow, c.Row);
        EXPECT_EQ(read.ResumeAtMs, c.At);
        EXPECT_EQ(read.SoundOutput, c.Output);
    }
}

// "Crossfade" in the list's menu: one line of the settings while it is on, read again at the next
// start; lengths other than those of the menu are read as off. "Crossfade on manual jumps", below
// the lengths after a separator, likewise: off at first, a line of its own while on.
TEST_F(SessionTest, TheCrossfadeLengthIsKeptAsALineOfItsOwn) {
    ASSERT_EQ(Form->Crossfade1->title(), "Crossfade");
    QStringList texts;
    for (QAction* a : Form->CrossfadeItems)
        texts << a->text();
    EXPECT_EQ(texts, QStringList({"Off", "2 s", "5 s", "10 s"}));
    EXPECT_TRUE(Form->CrossfadeItems[0]->isChecked()) << "off at first";
    const QList<QAction*> items = Form->Crossfade1->actions();
    // Four lengths, the separator and the manual item make six, so CrossfadeItems[2] below is "5
    // s".
    ASSERT_EQ(items.size(), 6);
    EXPECT_TRUE(items[4]->isSeparator());
    EXPECT_EQ(items[5], Form->CrossfadeManual1);
    EXPECT_EQ(Form->CrossfadeManual1->text(), "Crossfade on manual jumps");
    EXPECT_TRUE(Form->CrossfadeManual1->isCheckable());
    EXPECT_FALSE(Form->CrossfadeManual1->isChecked()) << "off at first";
    Form->CrossfadeItems[2]->trigger();
    EXPECT_EQ(SettingsText(), "order=repeat-list\nshuffle=0\nevery-format-and-tag=1\ncrossfade=5\n");
    Form->CrossfadeManual1->trigger();
    EXPECT_EQ(SettingsText(),
              "order=repeat-list\nshuffle=0\nevery-format-and-tag=1\ncrossfade=5\ncrossfade-manual=1\n");
    ASSERT_TRUE(CloseWindow());

    Open();
    EXPECT_EQ(Form->CrossfadeSeconds(), 5);
    EXPECT_TRUE(Form->CrossfadeItems[2]->isChecked());
    EXPECT_TRUE(Form->CrossfadeOnManualJumps());
    EXPECT_TRUE(Form->CrossfadeManual1->isChecked());
    // Triggering a checkable item flips it, so this turns it off again. With the length back at
    // "Off", both lines leave the settings.
    Form->CrossfadeManual1->trigger();
    EXPECT_FALSE(Form->CrossfadeOnManualJumps());
    Form->CrossfadeItems[0]->trigger();
    EXPECT_EQ(SettingsText(), "order=repeat-list\nshuffle=0\nevery-format-and-tag=1\n");

    // A length that is not in the menu is not rounded to a near one: 11 gives 0, not 10, and "2s"
    // gives 0, not 2.
    const std::pair<const char*, int> cases[] = {
        {"crossfade=10\r\n", 10}, {"crossfade=11\n", 0}, {"crossfade=-2\n", 0}, {"crossfade=2s\n", 0}};
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(DecodeOrderSettings(text).CrossfadeSeconds, seconds) << text;
    // "yes" does not count as on, and a missing line means off even when a length is set.
    const std::pair<const char*, bool> manual[] = {{"crossfade-manual=1\r\n", true},
                                                   {"crossfade-manual=0\n", false},
                                                   {"crossfade-manual=yes\n", false},
                                                   {"crossfade=5\n", false}};
    for (const auto& [text, on] : manual)
        EXPECT_EQ(DecodeOrderSettings(text).CrossfadeManual, on) << text;
}

// ---- The sound output ---------------------------------------------------------------------------

// A second null sink on the private server, for one test.
class SecondSink {
public:
    SecondSink() {
        // pactl prints the number of the loaded module, which Unload() needs later, so the
        // trailing line break is cut off. If loading fails and nothing is printed, Module stays
        // empty and Loaded() is false. The description is the text by which the menu lists this
        // sink.
        Module = RunCommand("pactl load-module module-null-sink sink_name=kelvaton_second rate=44100 "
                            "channels=2 sink_properties=device.description=Second-Output");
        while (!Module.empty() && (Module.back() == '\n' || Module.back() == ' '))
            Module.pop_back();
    }
    ~SecondSink() { Unload(); }
    // A copy would unload the same module a second time.
    SecondSink(const SecondSink&) = delete;
    SecondSink& operator=(const SecondSink&) = delete;
    bool Loaded() const { return !Module.empty(); }
    // Clearing Module makes a second call do nothing, so a test may unload the sink midway and
    // leave the destructor to run as usual.
    void Unload() {
        if (!Module.empty())
            RunCommand("pactl unload-module " + Module);
        Module.clear();
    }

private:
    std::string Module;
};

// The sink our stream plays on, by the server's name; empty when none.
std::string SinkOfOurStream() {
    // Joins two lists: the second field of a stream's line is its sink's index, which is the first
    // field of that sink's line. A stream line "7 2" and a sink line "2 kelvaton_second" give
    // "kelvaton_second". The first stream with a known sink wins, so the player's has to be the
    // one stream on the server. The lists are fetched one after the other, so a sink that goes in
    // between gives no match; callers awaiting a move therefore poll.
    const std::string inputs = RunCommand("pactl list short sink-inputs");
    const std::string sinks = RunCommand("pactl list short sinks");
    std::istringstream lines(inputs);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string input, sink;
        fields >> input >> sink;
        std::istringstream sinkLines(sinks);
        std::string s;
        while (std::getline(sinkLines, s)) {
            std::istringstream f(s);
            std::string index, name;
            f >> index >> name;
            if (index == sink)
                return name;
        }
    }
    return {};
}

TEST_F(SessionTest, TheStreamMovesToTheChosenOutputIsKeptAndFallsBackWhenItGoes) {
    KELVATON_REQUIRE_SOUND_SERVER();
    MonitorRecorder& first = MonitorRecorder::Shared();
    // The sink has to exist before its monitor can be recorded, and before the window is opened
    // again below.
    SecondSink sink;
    ASSERT_TRUE(sink.Loaded());
    RunCommand("pactl set-sink-volume kelvaton_second 50%");
    MonitorRecorder second("kelvaton_second.monitor");
    Open();
    Form->show();
    AddTone("long.wav", 30, 660);
    Form->trkMasterVol->setValue(-100);

    // The menu: "Default", then the server's outputs by their descriptions.
    Form->SoundOutput1->aboutToShow();
    QStringList texts;
    for (QAction* a : Form->SoundOutput1->actions())
        texts << a->text();
    ASSERT_GE(texts.size(), 3) << texts.join(", ").toStdString();
    EXPECT_EQ(texts[0], "Default");
    EXPECT_TRUE(texts.contains("Second-Output"));
    EXPECT_TRUE(Form->SoundOutput1->actions()[0]->isChecked());

    DoubleClick(0);
    ASSERT_TRUE(WaitUntil([&] { return Form->Player->GetPosition() > 5'000'000; }));
    EXPECT_EQ(SinkOfOurStream(), "kelvaton_null");
    for (QAction* a : Form->SoundOutput1->actions())
        if (a->text() == "Second-Output") {
            a->trigger();
            break;
        }
    EXPECT_EQ(Form->SoundOutputChoice(), "Second-Output");
    // Still enabled and past 0.5 s straight after the choice: the running song was moved, not
    // begun again.
    EXPECT_TRUE(Form->Player->Enabled()) << "no restart";
    EXPECT_GT(Form->Player->GetPosition(), 5'000'000) << "the song goes on where it was";
    // The choice is set at once, but the server moves the stream in its own time, so this is
    // polled.
    ASSERT_TRUE(WaitUntil([] { return SinkOfOurStream() == "kelvaton_second"; }));
    EXPECT_EQ(Form->trkBalVol->value(), Form->trkJobbVol->value());
    // 50 % of the server's scale, 0x10000.
    EXPECT_EQ(Form->lblLeftVol->text(), VolumeLabel(VolumeToPosition(DeviceVolume::WordFromServer(0x8000))))
        << "the sliders show that output's volume";
    // Each recorder counts its own frames, so each needs a starting point of its own.
    const std::size_t moved = second.FrameCount();
    const std::size_t movedFirst = first.FrameCount();
    ASSERT_TRUE(second.WaitFrames(moved + Rate));
    ASSERT_TRUE(first.WaitFrames(movedFirst + Rate));
    EXPECT_GT(PeakToneAmplitude(second.Since(0), 0, 660, Rate, moved + Rate / 4, moved + Rate), 0.05)
        << "heard on the chosen output";
    // Half a second is skipped here, against a quarter on the new output, so that the rest of the
    // sound on the old one can run out.
    EXPECT_LT(PeakToneAmplitude(first.Since(0), 0, 660, Rate, movedFirst + Rate / 2, movedFirst + Rate), 0.01)
        << "and no longer on the other";

    // Kept: the next start plays there.
    ASSERT_TRUE(CloseWindow());
    Open();
    Form->show();
    EXPECT_EQ(Form->SoundOutputChoice(), "Second-Output");
    DoubleClick(0);
    ASSERT_TRUE(WaitUntil([] { return SinkOfOurStream() == "kelvaton_second"; }));

    // "Default" is the server's default, followed when it changes.
    Form->SoundOutput1->actions()[0]->trigger();
    EXPECT_EQ(Form->SoundOutputChoice(), "Default");
    ASSERT_TRUE(WaitUntil([] { return SinkOfOurStream() == "kelvaton_null"; }));
    RunCommand("pactl set-default-sink kelvaton_second");
    EXPECT_TRUE(WaitUntil([] { return SinkOfOurStream() == "kelvaton_second"; }));
    // Put back before the sink is unloaded, so that falling back to "Default" below leads to
    // kelvaton_null.
    RunCommand("pactl set-default-sink kelvaton_null");
    EXPECT_TRUE(WaitUntil([] { return SinkOfOurStream() == "kelvaton_null"; }));
    // Chosen by name once more, so that the stream sits on the very output that is about to go.
    for (QAction* a : Form->SoundOutput1->actions())
        if (a->text() == "Second-Output") {
            a->trigger();
            break;
        }
    ASSERT_TRUE(WaitUntil([] { return SinkOfOurStream() == "kelvaton_second"; }));

    // The output goes away while the song plays: the choice is "Default" again, and the song plays
    // on there.
    sink.Unload();
    ASSERT_TRUE(WaitUntil([&] { return Form->SoundOutputChoice() == "Default"; }));
    // value(0) gives a null pointer for an empty menu, so the index after it is not reached in
    // that case.
    EXPECT_TRUE(Form->SoundOutput1->actions().value(0) && Form->SoundOutput1->actions()[0]->isChecked());
    EXPECT_TRUE(Form->Player->Enabled());
    // Losing the output is handled quietly, without an error dialog.
    EXPECT_TRUE(Dialogs.TextsOf("error").empty());
    ASSERT_TRUE(WaitUntil([] { return SinkOfOurStream() == "kelvaton_null"; }));
    const std::size_t back = first.FrameCount();
    ASSERT_TRUE(first.WaitFrames(back + Rate));
    EXPECT_GT(PeakToneAmplitude(first.Since(0), 0, 660, Rate, back + Rate / 4, back + Rate), 0.05);
    Form->btnStop->click();
    // The fallback is also written down: with the choice at "Default" the line is gone, and the
    // next start does not look for the lost output.
    EXPECT_EQ(SettingsText().find("sound-output"), std::string::npos);
}

} // namespace
} // namespace kelvaton::test
