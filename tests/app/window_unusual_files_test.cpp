// Files that are valid but unlike the music most tests play: a speech MP3 whose length GStreamer
// learns only as it plays, and one-channel recordings. Played through the real window and chain,
// heard at the private sound server's sink.

#include "WindowFixture.h"
#include "app/LevelGauge.h"
#include "platform/SoundTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

namespace kelvaton::test {
namespace {

namespace fs = std::filesystem;

class UnusualFilesTest : public WindowTest {
protected:
    void SetUp() override {
        KELVATON_REQUIRE_SOUND_SERVER();
        Open();
        Form->show();
    }
    void TearDown() override {
        if (Form)
            Form->Timer1->stop();
    }

    // A row for a file already made.
    void AddRow(const fs::path& path) {
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, path.filename().string(), "Song");
        e.Path = path.string();
        Form->Playlist().Append(e);
    }
    // A mono tone encoded by lame at a speech bit rate: MPEG-2 frames, and no Info header, so the
    // decoder learns the file's length only from what it has parsed.
    fs::path SpeechMp3(const std::string& name, double seconds, double frequency, int kbps = 32) {
        const fs::path wav = Folder / (name + ".wav");
        const fs::path mp3 = Folder / name;
        WriteSineWav(wav, 44100, 1, 16, seconds, frequency, 0.5);
        const std::string command =
            "lame --quiet -m m -b " + std::to_string(kbps) + " '" + wav.string() + "' '" + mp3.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        fs::remove(wav);
        return mp3;
    }
    void DoubleClick(int row) {
        Form->ShowItem(row);
        Form->Guard([&] { Form->LwDblClick(); });
    }
    // The tone's amplitude on each channel over the last 0.1 s heard.
    static std::pair<double, double> RecentTone(MonitorRecorder& rec, double frequency) {
        const std::size_t frames = rec.FrameCount();
        if (frames < 4410)
            return {0, 0};
        const auto recent = rec.Since(frames - 4410);
        return {ToneAmplitude(recent, 0, frequency, 44100, 0, 4410),
                ToneAmplitude(recent, 1, frequency, 44100, 0, 4410)};
    }
};

// The timer must not take a length still unknown (0) for the end of the row: such a file is heard
// whole, and the rows around it follow in their order, under both orders of play at the list's end.
TEST_F(UnusualFilesTest, ASpeechMp3IsHeardWholeWherePlayStartsIt) {
    for (const int kbps : {32, 8}) {
        SCOPED_TRACE(std::to_string(kbps) + " kbit/s");
        Form->Playlist().Clear();
        const fs::path speech = SpeechMp3("speech" + std::to_string(kbps) + ".mp3", 1.5, 440, kbps);
        const fs::path after = Folder / "after.wav";
        WriteSineWav(after, 44100, 2, 16, 5, 1000, 0.5);
        AddRow(speech);
        AddRow(after);
        MonitorRecorder& rec = MonitorRecorder::Shared();
        const std::size_t mark = rec.FrameCount();
        DoubleClick(0);
        ASSERT_TRUE(WaitUntil([&] { return RecentTone(rec, 440).first > 0.02; }, std::chrono::seconds(10)))
            << "the speech row is heard";
        EXPECT_EQ(Form->PlayIndex(), 0) << "and is still the playing row";
        EXPECT_GT(Form->Player->GetStopPosition(), 14'000'000) << "its length is known while it plays";
        // The position keeps step with what is heard: compare it with the tone's time at the sink.
        for (int check = 0; check < 3; ++check) {
            WaitUntil([] { return false; }, std::chrono::milliseconds(300));
            const auto heard = rec.Since(mark);
            const std::size_t first = FirstLoudFrame(heard, 0.02);
            ASSERT_NE(first, SIZE_MAX);
            const double heardSeconds = static_cast<double>(heard.size() / 2 - first) / 44100;
            const double position = static_cast<double>(Form->Player->GetPosition()) / 1e7;
            if (Form->PlayIndex() != 0 || position == 0)
                break; // the row has ended meanwhile
            EXPECT_NEAR(position, heardSeconds, 0.3) << "check " << check;
        }
        ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 1; }, std::chrono::seconds(10)));
        Form->btnStop->click();
    }
}

TEST_F(UnusualFilesTest, ASpeechMp3AsTheLastRowIsHeardUnderEitherEndOfTheList) {
    const fs::path first = Folder / "first.wav";
    WriteSineWav(first, 44100, 2, 16, 0.5, 1000, 0.5);
    AddRow(first);
    AddRow(SpeechMp3("last.mp3", 1.5, 440));
    MonitorRecorder& rec = MonitorRecorder::Shared();
    for (QAction* order : {Form->RepeatList1, Form->StopAtEnd1}) {
        SCOPED_TRACE(order->text().toStdString());
        order->trigger();
        DoubleClick(0);
        EXPECT_TRUE(WaitUntil([&] { return Form->PlayIndex() == 1 && RecentTone(rec, 440).first > 0.02; },
                              std::chrono::seconds(10)))
            << "the last row is heard, not skipped";
        Form->btnStop->click();
    }
}

// One-channel recordings come out of both speakers at the same level, as in every player; the
// level bars then move on both sides.
TEST_F(UnusualFilesTest, AMonoFileIsHeardInBothEars) {
    const fs::path wav = Folder / "mono.wav";
    WriteSineWav(wav, 44100, 1, 16, 20, 660, 0.5);
    for (const fs::path& path : {wav, SpeechMp3("mono.mp3", 20, 660, 64)}) {
        SCOPED_TRACE(path.filename().string());
        Form->Playlist().Clear();
        AddRow(path);
        MonitorRecorder& rec = MonitorRecorder::Shared();
        DoubleClick(0);
        ASSERT_TRUE(WaitUntil([&] { return RecentTone(rec, 660).first > 0.02; }, std::chrono::seconds(10)));
        WaitUntil([] { return false; }, std::chrono::milliseconds(300));
        const auto [left, right] = RecentTone(rec, 660);
        EXPECT_NEAR(right, left, left * 0.02) << "left " << left << ", right " << right;
        EXPECT_TRUE(WaitUntil([&] { return Form->BalVU->value() > 0 && Form->JobbVU->value() > 0; }))
            << "both level bars move";
        Form->btnStop->click();
    }
}

} // namespace
} // namespace kelvaton::test
