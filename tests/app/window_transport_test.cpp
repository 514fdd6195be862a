// Play, Stop, Pause, Loop, the timer's advance and seeking, on real short files through the real
// chain and the private sound server.

#include "WindowFixture.h"
#include "app/ControlTexts.h"
#include "app/Pictures.h"
#include "platform/SoundTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace kelvaton {
namespace {

namespace t = kelvaton::testing;

class TransportTest : public WindowTest {
protected:
    void SetUp() override {
        Open();
        Form->show();
    }
    void TearDown() override {
        if (Form)
            Form->Timer1->stop();
    }
    // Adds a row for a sine WAV of the given length.
    void AddSong(const std::string& name, double seconds, double frequency = 1000) {
        const auto path = Folder / name;
        t::WriteSineWav(path, 44100, 2, 16, seconds, frequency, 0.5);
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, name, "Song");
        e.Path = path.string();
        e.Time = " 0:00.30";
        Form->Playlist().Append(e);
    }
    void AddMissing(const std::string& name) {
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, name, "Gone");
        e.Path = (Folder / name).string();
        Form->Playlist().Append(e);
    }
    void DoubleClick(int row) {
        Form->ShowItem(row);
        Form->Guard([&] { Form->LwDblClick(); }); // as the list's double-click signal runs it
    }
    void Ticks(std::chrono::milliseconds d) {
        WaitUntil([] { return false; }, d);
    }
};

TEST_F(TransportTest, DoubleClickPlaysTheSelectedRowAndSetsTheTitles) {
    AddSong("a.wav", 2);
    AddSong("b.wav", 2);
    DoubleClick(1);
    EXPECT_EQ(Form->PlayIndex, 1);
    EXPECT_TRUE(Form->Player->Enabled());
    EXPECT_EQ(Form->Player->FileName(), (Folder / "b.wav").string());
    EXPECT_EQ(Form->TitleBarText().toStdString(), "b.wav - Song   0:00.30");
    EXPECT_EQ(TForm1::ApplicationTitle().toStdString(), "b.wav - Song   0:00.30    ");
    EXPECT_EQ(PictureName(Form->btnPlay->icon()), "PlayBe");
    EXPECT_EQ(PictureName(Form->btnStop->icon()), "StopKi");
    EXPECT_TRUE(Form->Timer1->isActive());
    // Progress events animate the icon index and set the bar's range.
    ASSERT_TRUE(WaitUntil([&] { return Form->RotIndex >= 2; }));
    EXPECT_EQ(Form->TrackTime->maximum(), 1000);
    EXPECT_GT(Form->TrackTime->value(), 0);
    ASSERT_TRUE(WaitUntil([&] { return !Form->lblKezd->text().isEmpty(); }));
    EXPECT_EQ(Form->lblVeg->text().size(), 7) << Form->lblVeg->text().toStdString();
}

TEST_F(TransportTest, TheNextRowFollowsAndTheFirstAfterTheLast) {
    AddSong("a.wav", 0.3);
    AddSong("b.wav", 0.3);
    AddSong("c.wav", 0.3);
    DoubleClick(1);
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex == 0; }));
    EXPECT_EQ(Form->Player->FileName(), (Folder / "a.wav").string());
}

TEST_F(TransportTest, LoopRepeatsTheRowAndPlayIndexStays) {
    AddSong("a.wav", 0.3);
    AddSong("b.wav", 0.3);
    Form->btnLoop->click();
    EXPECT_EQ(PictureName(Form->btnLoop->icon()), "LoopBe");
    DoubleClick(0);
    Ticks(std::chrono::milliseconds(1500));
    EXPECT_EQ(Form->PlayIndex, 0);
    EXPECT_TRUE(Form->Player->Enabled()) << "a looping player never stops by itself";
    Form->btnLoop->click();
    EXPECT_EQ(PictureName(Form->btnLoop->icon()), "LoopKi");
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex == 1; }));
}

TEST_F(TransportTest, StopKeepsThePositionSoNothingAdvances) {
    AddSong("a.wav", 3);
    AddSong("b.wav", 1);
    DoubleClick(0);
    Ticks(std::chrono::milliseconds(400));
    Form->btnStop->click();
    EXPECT_EQ(PictureName(Form->btnStop->icon()), "StopBe");
    EXPECT_EQ(PictureName(Form->btnPlay->icon()), "PlayKi");
    EXPECT_LT(Form->Player->GetPosition(), Form->Player->GetStopPosition());
    Ticks(std::chrono::milliseconds(800));
    EXPECT_EQ(Form->PlayIndex, 0);
    EXPECT_FALSE(Form->Player->Enabled());
}

TEST_F(TransportTest, PauseAndResumeShowTheirPicture) {
    AddSong("a.wav", 3);
    DoubleClick(0);
    Form->btnPause->click();
    EXPECT_TRUE(Form->Player->Paused());
    EXPECT_EQ(PictureName(Form->btnPause->icon()), "PauseBe");
    const auto at = Form->Player->GetPosition();
    Ticks(std::chrono::milliseconds(400));
    EXPECT_EQ(Form->Player->GetPosition(), at);
    Form->btnPause->click();
    EXPECT_FALSE(Form->Player->Paused());
    EXPECT_EQ(PictureName(Form->btnPause->icon()), "PauseKi");
}

TEST_F(TransportTest, PlayWhilePausedOpensTheNewRowButStaysPaused) {
    AddSong("a.wav", 3);
    AddSong("b.wav", 3);
    DoubleClick(0);
    Form->btnPause->click();
    DoubleClick(1);
    EXPECT_EQ(Form->Player->FileName(), (Folder / "b.wav").string());
    EXPECT_TRUE(Form->Player->Paused());
    const auto at = Form->Player->GetPosition();
    EXPECT_LT(at, 100000) << "the new row starts from its beginning";
    Ticks(std::chrono::milliseconds(300));
    EXPECT_EQ(Form->Player->GetPosition(), at);
}

TEST_F(TransportTest, AnUnplayableRowIsReportedOnceAndSkippedAfterItsBox) {
    AddMissing("gone.wav");
    AddMissing("gone2.wav");
    AddSong("b.wav", 2);
    int indexWhileOpen = -1;
    int errorsWhileOpen = 0;
    Dialogs.OnError = [&] {
        if (Dialogs.TextsOf("error").size() > 1)
            return;
        // The box stays open for a while; the timer keeps ticking but starts no other row.
        Ticks(std::chrono::milliseconds(700));
        indexWhileOpen = Form->PlayIndex;
        errorsWhileOpen = static_cast<int>(Dialogs.TextsOf("error").size());
    };
    DoubleClick(0);
    EXPECT_EQ(indexWhileOpen, 0);
    EXPECT_EQ(errorsWhileOpen, 1);
    const auto errors = Dialogs.TextsOf("error");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].rfind("Can't open file : " + (Folder / "gone.wav").string() + " . - ", 0), 0u) << errors[0];
    EXPECT_EQ(Form->TitleBarText(), "") << "the titles keep their state after a failed start";
    ASSERT_TRUE(WaitUntil([&] { return Form->PlayIndex == 2; }));
    EXPECT_EQ(Dialogs.TextsOf("error").size(), 2u) << "each unplayable row once";
}

TEST_F(TransportTest, PlayOnAnEmptyListEnablesTheTimerAndSaysSo) {
    Form->btnPlay->click();
    EXPECT_EQ(Dialogs.TextsOf("information"), std::vector<std::string>{"Not loaded songs !"});
    EXPECT_TRUE(Form->Timer1->isActive());
    Form->Guard([&] { Form->LwDblClick(); });
    EXPECT_EQ(Dialogs.TextsOf("information").size(), 2u);
}

TEST_F(TransportTest, SeekingToTheEndOfTheBarLandsOnAWholeThousandth) {
    AddSong("a.wav", 2.3);
    DoubleClick(0);
    ASSERT_TRUE(WaitUntil([&] { return Form->TrackTime->maximum() == 1000; }));
    Form->btnPause->click();
    const std::int64_t s = Form->Player->GetStopPosition();
    Form->TrackTime->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(Form->Player->GetPosition(), s - s % 1000);
    EXPECT_EQ(Form->lblKezd->text(), MsToTimeText(static_cast<std::int32_t>((s - s % 1000) / 10000)));
}

TEST_F(TransportTest, GotoNowPlayingShowsThePlayingRow) {
    AddSong("a.wav", 1);
    AddSong("b.wav", 1);
    Form->PlayIndex = 1;
    Form->ShowItem(0);
    Form->Gotonowplaying1->trigger();
    EXPECT_EQ(Form->SelectedRow(), 1);
}

TEST_F(TransportTest, ProgressTurnsTheTaskbarTextAndTheIcon) {
    TForm1::SetApplicationTitle("abc");
    Form->RotIndex = 8;
    Form->PlayerProgress(0, 1000, 250);
    EXPECT_EQ(TForm1::ApplicationTitle(), "bca");
    EXPECT_EQ(Form->RotIndex, 1);
    EXPECT_EQ(Form->TrackTime->value(), 250);
    EXPECT_EQ(PictureName(QApplication::windowIcon()), "Rot1");
    TForm1::SetApplicationTitle("Kelvaton");
}

} // namespace
} // namespace kelvaton
