// "Measure loudness" through the real window: the rows measured in the background while the window
// goes on answering, the values used (heard at the private sound server) for a file without tags
// and not for one with them, a file that cannot be decoded counted in one message, the record kept
// in the cache folder across a restart, and no audio file ever written; "Cancel measuring" and a
// window closed while measuring, both keeping what was measured.

#include "GainTags.h"
#include "WindowFixture.h"
#include "platform/Mp4Fixtures.h"
#include "platform/SoundTestSupport.h"

#include <QAction>
#include <QProgressBar>
#include <QSlider>
#include <QTableView>

#include <cmath>
#include <fstream>
#include <set>

namespace kelvaton::test {
namespace {

constexpr unsigned Rate = 44100;

double Db(double ratio) {
    return 20 * std::log10(ratio);
}

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class LoudnessTest : public WindowTest {
protected:
    void SetUp() override {
        Open();
        Form->show();
    }
    void TearDown() override {
        if (Form) {
            Form->btnStopClick();
            Form->Timer1->stop();
        }
    }
    void AddRow(const fs::path& path, const std::string& album = "Album") {
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, "Artist", path.filename().string());
        e.Path = path.string();
        e.Album = album;
        Form->Playlist().Append(e);
    }
    void MeasureAll() {
        Form->Lw->clearSelection();
        Form->MeasureLoudness1->trigger();
        ASSERT_TRUE(WaitUntil([&] { return !Form->Measuring(); }, std::chrono::seconds(120)));
    }
};

TEST_F(LoudnessTest, MeasuredValuesServeFilesWithoutTagsAndNoAudioFileIsWritten) {
    KELVATON_REQUIRE_SOUND_SERVER();
    // A tone at −13 dBFS measures −13 LUFS: a track gain of −5 dB against −18 LUFS.
    WriteSineWav(Folder / "tone.wav", Rate, 2, 16, 8, 1000, std::pow(10.0, -13.0 / 20.0));
    const fs::path plain = Folder / "plain.flac", tagged = Folder / "tagged.flac",
                   broken = Folder / "broken.flac";
    ASSERT_TRUE(EncodeWav(Folder / "tone.wav", plain, "flacenc"));
    fs::copy_file(plain, tagged);
    WriteGainFields(tagged, GainTagKind::Xiph, {{"REPLAYGAIN_TRACK_GAIN", "-9.00 dB"}});
    std::ofstream(broken) << "no sound in here";
    AddRow(plain, "One");
    AddRow(tagged, "Two");
    AddRow(broken, "Three");
    std::map<fs::path, std::string> before;
    for (const fs::path& f : {plain, tagged, broken})
        before[f] = Bytes(f);

    MeasureAll();
    EXPECT_EQ(Dialogs.TextsOf("information"), std::vector<std::string>{"1 file could not be measured !"});
    for (const fs::path& f : {plain, tagged, broken})
        EXPECT_EQ(Bytes(f), before.at(f)) << f << " was written";
    EXPECT_TRUE(fs::exists(Folder / "cache" / "loudness"));
    for (const char* nowhere : {"Kelvaton.Last", "Kelvaton.List"})
        EXPECT_FALSE(fs::exists(Folder / nowhere)) << "nothing else written while measuring";

    // Heard: the file without tags at its measured −5 dB, the tagged one at its tag's −9 dB.
    Form->GainTrack1->trigger();
    Form->trkMasterVol->setValue(-100);
    MonitorRecorder& monitor = MonitorRecorder::Shared();
    const auto heard = [&](int row) {
        Form->ShowItem(row);
        Form->Guard([&] { Form->LwDblClick(); });
        WaitUntil([] { return false; }, std::chrono::milliseconds(700));
        const std::size_t from = monitor.FrameCount();
        EXPECT_TRUE(monitor.WaitFrames(from + Rate / 2));
        return PeakToneAmplitude(monitor.Since(from), 0, 1000, Rate, 0, Rate / 2, Rate / 20);
    };
    const double level = std::pow(10.0, -13.0 / 20.0);
    EXPECT_NEAR(Db(heard(0) / level), -5.0, 0.15);
    EXPECT_NEAR(Db(heard(1) / level), -9.0, 0.15) << "tags win over what was measured";
    Form->btnStopClick();

    // The record outlives the window; a file changed since is not taken for the one measured.
    ASSERT_TRUE(CloseWindow());
    Open();
    EXPECT_NEAR(Db(Form->GainFactorOf(plain.string())), -5.0, 0.1);
    std::ofstream(plain, std::ios::app) << "more";
    EXPECT_EQ(Form->GainFactorOf(plain.string()), 1.0);
}

// 30 rows measured: the window handles its events all the while. The progress it shows moves row
// by row, and a move of a slider queued meanwhile takes effect before the measuring ends.
TEST_F(LoudnessTest, TheWindowAnswersWhileRowsAreMeasured) {
    WriteSineWav(Folder / "tone.wav", Rate, 2, 16, 5, 1000, 0.3);
    for (int i = 0; i < 30; ++i) {
        const fs::path file = Folder / ("row" + std::to_string(i) + ".flac");
        if (i == 0)
            ASSERT_TRUE(EncodeWav(Folder / "tone.wav", file, "flacenc"));
        else
            fs::copy_file(Folder / "row0.flac", file);
        AddRow(file, "Album " + std::to_string(i % 3));
    }
    Form->MeasureLoudness1->trigger();
    ASSERT_TRUE(Form->Measuring());
    EXPECT_TRUE(Form->LoudnessBar->isVisible());
    EXPECT_EQ(Form->MeasureLoudness1->text().toStdString(), "Cancel measuring") << "one measuring at a time";
    bool movedWhileMeasuring = false;
    QMetaObject::invokeMethod(
        Form.get(),
        [&] {
            Form->trkMasterVol->setValue(-50);
            movedWhileMeasuring = Form->Measuring();
        },
        Qt::QueuedConnection);
    std::set<int> shown;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (Form->LoudnessBar->isVisible())
                shown.insert(Form->LoudnessBar->value());
            return !Form->Measuring();
        },
        std::chrono::seconds(120)));
    EXPECT_TRUE(movedWhileMeasuring);
    EXPECT_EQ(Form->Mix->Channel(0).Coeficient(), 0.5);
    EXPECT_GE(shown.size(), 3u) << "the progress was shown as it went";
    EXPECT_FALSE(Form->LoudnessBar->isVisible());
    EXPECT_TRUE(Form->MeasureLoudness1->isEnabled());
    EXPECT_EQ(Form->MeasureLoudness1->text().toStdString(), "Measure loudness");
    EXPECT_TRUE(Dialogs.TextsOf("information").empty());
    // Measured already: a second time finds nothing to do.
    Form->MeasureLoudness1->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !Form->Measuring(); }));
    EXPECT_FALSE(Form->LoudnessBar->isVisible());
}

// Many rows of no album (each reported as soon as it is measured) for a scan to be stopped in the
// middle of: 30 s of a tone each, small at 8 kHz.
class MeasuringStopTest : public LoudnessTest {
protected:
    static constexpr int Rows = 40;
    std::vector<std::string> Files;
    void SetUp() override {
        LoudnessTest::SetUp();
        WriteSineWav(Folder / "tone.wav", 8000, 1, 16, 30, 1000, 0.3);
        ASSERT_TRUE(EncodeWav(Folder / "tone.wav", Folder / "row0.flac", "flacenc"));
        for (int i = 0; i < Rows; ++i) {
            const fs::path file = Folder / ("row" + std::to_string(i) + ".flac");
            if (i > 0)
                fs::copy_file(Folder / "row0.flac", file);
            AddRow(file, "");
            Files.push_back(file.string());
        }
    }
    // Measuring every row, until the bar has moved past the first few.
    void StartAndLetSomeBeMeasured() {
        Form->Lw->clearSelection();
        Form->MeasureLoudness1->trigger();
        ASSERT_TRUE(Form->Measuring());
        ASSERT_TRUE(WaitUntil([&] { return Form->LoudnessBar->value() >= 3 || !Form->Measuring(); },
                              std::chrono::seconds(120)));
        ASSERT_TRUE(Form->Measuring()) << "stopped before the end";
    }
    // How many rows, from the first, the record in the cache folder holds; the rows after them it
    // holds none of.
    int SavedRows() {
        const LoudnessCache saved(Folder / "cache" / "loudness");
        int first = 0;
        while (first < Rows && saved.ValuesOf(Files[first]).TrackGain)
            ++first;
        for (int i = first; i < Rows; ++i)
            EXPECT_TRUE(saved.ValuesOf(Files[i]).Empty()) << "row " << i << " after row " << first;
        return first;
    }
};

TEST_F(MeasuringStopTest, CancelMeasuringStopsAtTheNextFileAndKeepsWhatWasMeasured) {
    StartAndLetSomeBeMeasured();
    EXPECT_EQ(Form->MeasureLoudness1->text().toStdString(), "Cancel measuring");
    Form->MeasureLoudness1->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !Form->Measuring(); }, std::chrono::seconds(120)));
    EXPECT_FALSE(Form->LoudnessBar->isVisible()) << "the bar at rest";
    EXPECT_EQ(Form->MeasureLoudness1->text().toStdString(), "Measure loudness");
    EXPECT_TRUE(Form->MeasureLoudness1->isEnabled());
    EXPECT_TRUE(Dialogs.TextsOf("information").empty()) << "no message for a cancelled scan";
    const int saved = SavedRows();
    EXPECT_GE(saved, 2) << "what was measured before the cancel is kept";
    EXPECT_LT(saved, Rows) << "the later rows were not measured";
    // And used: a measured row at its measured gain, one not reached as it is.
    Form->GainTrack1->trigger();
    EXPECT_NE(Form->GainFactorOf(Files[0]), 1.0);
    EXPECT_EQ(Form->GainFactorOf(Files[Rows - 1]), 1.0);
}

TEST_F(MeasuringStopTest, ClosingTheWindowWhileMeasuringEndsItAndKeepsWhatWasMeasured) {
    StartAndLetSomeBeMeasured();
    ASSERT_TRUE(CloseWindow());
    EXPECT_FALSE(Form->Measuring()) << "ended with the window";
    EXPECT_FALSE(Form->LoudnessBar->isVisible());
    const int saved = SavedRows();
    EXPECT_GE(saved, 2);
    EXPECT_LT(saved, Rows);
    Open();
    Form->GainTrack1->trigger();
    EXPECT_NE(Form->GainFactorOf(Files[0]), 1.0) << "the next run uses it";
}

} // namespace
} // namespace kelvaton::test
