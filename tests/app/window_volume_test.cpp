// Equalizer and master sliders, the switches, the device's output volume and the level bars,
// through the real window, the real chain and the private sound server.

#include "WindowFixture.h"
#include "app/ControlTexts.h"
#include "app/LastState.h"
#include "app/Pictures.h"
#include "platform/SoundTestSupport.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

namespace kelvaton::test {
namespace {

// Left and right volume of the default sink as pactl reports them (0 ... 65536 = 100 %).
std::pair<long, long> SinkVolume() {
    const std::string out = RunCommand("pactl get-sink-volume @DEFAULT_SINK@");
    // "Volume: front-left: 51000 /  78% / ..., front-right: 51000 / ..."
    std::vector<long> values;
    for (std::size_t at = out.find(": "); at != std::string::npos; at = out.find(": ", at + 2)) {
        const char* p = out.c_str() + at + 2;
        if (std::isdigit(static_cast<unsigned char>(*p)))
            values.push_back(std::strtol(p, nullptr, 10));
    }
    return values.size() >= 2 ? std::pair{values[0], values[1]} : std::pair{-1L, -1L};
}

void SetSinkVolume(long left, long right) {
    const std::string cmd =
        "pactl set-sink-volume @DEFAULT_SINK@ " + std::to_string(left) + " " + std::to_string(right);
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

class VolumeTest : public WindowTest {
protected:
    void SetUp() override { SetSinkVolume(65536, 65536); }
    void TearDown() override {
        if (Form)
            Form->Timer1->stop();
        SetSinkVolume(65536, 65536);
    }
    // Runs the timer's work, tick by tick, until the right slider shows position, for ten seconds at
    // most: a change made elsewhere reaches the window as the server's event, which may come a moment
    // after pactl has returned. True when it shows.
    bool TickUntilRightShows(int position) {
        return WaitUntil(
            [&] {
                Form->Timer1Timer();
                return Form->trkJobbVol->value() == position;
            },
            std::chrono::seconds(10));
    }
};

// Starting the program and letting it run never changes the sound card's volume: what is read from the
// device moves the sliders and is not written back, also above 100 %, which shows as the top.
struct KeptVolume {
    const char* Name;
    long Left, Right; // pactl's scale, 65536 = 100 %
    bool Locked;
    int LeftPosition, RightPosition;
};

TEST_F(VolumeTest, StartingAndRunningLeaveTheDeviceVolumeAsItWas) {
    const KeptVolume cases[] = {
        {"Full", 65536, 65536, false, -255, -255},
        {"AboveFull", 78643, 78643, false, -255, -255}, // 120 %
        {"AboveFullLocked", 78643, 78643, true, -255, -255},
        {"UnevenLocked", 32768, 78643, true, -128, -255},
        {"Half", 32768, 32768, false, -128, -128},
    };
    for (const KeptVolume& c : cases) {
        SCOPED_TRACE(c.Name);
        SetSinkVolume(c.Left, c.Right);
        if (c.Locked) {
            LastState s;
            s.EqPos.fill(-100);
            s.MasterPos = -10;
            s.VolLock = 1;
            WriteLastState(Folder / "Kelvaton.Last", s);
        } else {
            std::filesystem::remove(Folder / "Kelvaton.Last");
        }
        Open();
        ASSERT_EQ(Form->VolLock, c.Locked);
        // A minute of the window's 200 ms timer.
        for (int tick = 0; tick < 300; ++tick)
            Form->Timer1Timer();
        EXPECT_EQ(SinkVolume(), std::pair(c.Left, c.Right));
        EXPECT_EQ(Form->trkBalVol->value(), c.LeftPosition);
        EXPECT_EQ(Form->trkJobbVol->value(), c.RightPosition);
        EXPECT_EQ(Form->lblRightVol->text(), c.RightPosition == -255 ? "99%" : "49%");
        Form.reset();
    }
}

// A volume above 100 % stays until the user moves a slider; then the slider's volume is written.
TEST_F(VolumeTest, AVolumeAboveFullStaysUntilTheUserMovesASlider) {
    SetSinkVolume(78643, 78643);
    Open();
    Form->Timer1Timer();
    EXPECT_EQ(SinkVolume(), std::pair(78643L, 78643L));
    Form->trkBalVol->setValue(-200); // as a user's move runs it
    const auto [l, r] = SinkVolume();
    EXPECT_NEAR(l, 51000 * 65536.0 / 65535.0, 2);
    EXPECT_NEAR(r, 65025 * 65536.0 / 65535.0, 2) << "the other slider's position is written with it";
}

TEST_F(VolumeTest, SliderMovesSetTheSinkAndOutsideChangesShowAtTheNextTick) {
    Open();
    Form->trkBalVol->setValue(-128);
    const auto [l, r] = SinkVolume();
    EXPECT_NEAR(l, 128 * 255 * 65536.0 / 65535.0, 2);
    EXPECT_NEAR(r, 255 * 255 * 65536.0 / 65535.0, 2);
    EXPECT_EQ(Form->lblLeftVol->text(), "49%");

    SetSinkVolume(20000, 40000);
    EXPECT_TRUE(TickUntilRightShows(-DeviceVolume::WordFromServer(40000) / 255));
    EXPECT_EQ(Form->trkBalVol->value(), -DeviceVolume::WordFromServer(20000) / 255);
}

// The window's own timer, running as it does after Play, brings a change made by another program to
// the sliders, and the labels with them.
TEST_F(VolumeTest, AChangeMadeByAnotherProgramReachesTheSlidersOnTheRunningTimer) {
    Open();
    Form->Timer1->start();
    SetSinkVolume(13000, 26000);
    const int left = -DeviceVolume::WordFromServer(13000) / 255;
    const int right = -DeviceVolume::WordFromServer(26000) / 255;
    EXPECT_TRUE(
        WaitUntil([&] { return Form->trkBalVol->value() == left && Form->trkJobbVol->value() == right; },
                  std::chrono::seconds(10)))
        << Form->trkBalVol->value() << " " << Form->trkJobbVol->value();
    EXPECT_EQ(Form->lblLeftVol->text(), VolumeLabel(left));
    EXPECT_EQ(Form->lblRightVol->text(), VolumeLabel(right));
    // Reading wrote nothing back: the sink keeps what the other program set.
    EXPECT_EQ(SinkVolume(), std::pair(13000L, 26000L));
}

TEST_F(VolumeTest, LockedSlidersMoveTogether) {
    Open();
    Form->btnVolLock->click();
    EXPECT_TRUE(Form->VolLock);
    EXPECT_EQ(PictureName(Form->btnVolLock->icon()), "LockBe");
    Form->trkBalVol->setValue(-200);
    EXPECT_EQ(Form->trkJobbVol->value(), -200);
    const auto [l, r] = SinkVolume();
    EXPECT_NEAR(l, 51000 * 65536.0 / 65535.0, 2);
    EXPECT_NEAR(r, 51000 * 65536.0 / 65535.0, 2);

    // Channels changed elsewhere to different values: the next tick shows each as it is and writes
    // nothing; the lock ties the sliders again at the user's next move.
    SetSinkVolume(10000, 30000);
    EXPECT_TRUE(TickUntilRightShows(-DeviceVolume::WordFromServer(30000) / 255));
    EXPECT_EQ(Form->trkBalVol->value(), -DeviceVolume::WordFromServer(10000) / 255);
    EXPECT_EQ(Form->trkJobbVol->value(), -DeviceVolume::WordFromServer(30000) / 255);
    EXPECT_EQ(SinkVolume(), std::pair(10000L, 30000L));
    Form->trkJobbVol->setValue(-100);
    EXPECT_EQ(Form->trkBalVol->value(), -100);
    const auto [l2, r2] = SinkVolume();
    EXPECT_NEAR(l2, 25500 * 65536.0 / 65535.0, 2);
    EXPECT_NEAR(r2, 25500 * 65536.0 / 65535.0, 2);
}

TEST_F(VolumeTest, WithoutASoundServerTheLabelsFollowAndNothingIsWritten) {
    ScopedEnv noServer("PULSE_SERVER", "unix:/nonexistent/kelvaton");
    Open();
    EXPECT_EQ(Form->trkBalVol->value(), 0) << "creation position kept";
    Form->trkBalVol->setValue(-255);
    EXPECT_EQ(Form->lblLeftVol->text(), "99%");
    Form->trkJobbVol->setValue(-2);
    EXPECT_EQ(Form->lblRightVol->text(), "0%");
}

TEST_F(VolumeTest, MovingOneBandRewritesEveryCoefficientAndTheLabels) {
    Open();
    EXPECT_EQ(Form->Eq->Channels()[2].Coeficient(), 0.0) << "the 180 Hz band starts at 0";
    EXPECT_EQ(Form->lbl[2]->text(), "100") << "creation text until a slider moves";
    Form->EqSliders[4]->setValue(-50);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Form->Eq->Channels()[static_cast<std::size_t>(i)].Coeficient(), i == 4 ? 0.5 : 1.0) << i;
    EXPECT_EQ(Form->lbl[4]->text(), "12");
    EXPECT_EQ(Form->lbl[0]->text(), "25");
    EXPECT_EQ(Form->Mix->Channel(0).Coeficient(), 0.1);
    EXPECT_EQ(Form->Mix->Channel(1).Coeficient(), 0.1);
    EXPECT_EQ(PictureName(Form->btnResetEq->icon()), "EqAlap");
    Form->trkMasterVol->setValue(-100);
    EXPECT_EQ(Form->lblMasterVol->text(), "100%");
    EXPECT_EQ(Form->Mix->Channel(0).Coeficient(), 1.0);

    Form->btnResetEq->click();
    EXPECT_EQ(Form->trkMasterVol->value(), -10);
    EXPECT_EQ(Form->EqSliders[4]->value(), -100);
    EXPECT_EQ(Form->Eq->Channels()[4].Coeficient(), 1.0);
    EXPECT_EQ(PictureName(Form->btnResetEq->icon()), "EqValt");
}

TEST_F(VolumeTest, Switches) {
    Open();
    Form->btnEqOnOff->click();
    EXPECT_TRUE(Form->Eq->Enabled());
    EXPECT_EQ(PictureName(Form->btnEqOnOff->icon()), "EqBe");
    Form->btnSoundOnOff->click();
    EXPECT_FALSE(Form->Mix->Channel(0).Enabled());
    EXPECT_EQ(PictureName(Form->btnSoundOnOff->icon()), "SoundKi");
    Form->btnVolLock->click();
    Form->btnVolLock->click();
    EXPECT_EQ(PictureName(Form->btnVolLock->icon()), "LockKi");
}

TEST_F(VolumeTest, MeterValuesSetTheGauges) {
    Open();
    Form->ALVUMeter1ValueChange(*Form->ALVUMeter1, 0, 80, 100);
    Form->ALPPMMeter1ValueChange(*Form->ALPPMMeter1, 0, 80, 100);
    EXPECT_EQ(Form->BalVU->maximum(), 100);
    EXPECT_EQ(Form->BalVU->value(), 100) << "120 is held at the maximum";
    EXPECT_EQ(Form->BalPPM->value(), 80);
    Form->ALVUMeter1ValueChange(*Form->ALVUMeter1, 1, 5, 32767);
    EXPECT_EQ(Form->JobbVU->value(), 8) << "7.5 rounds half to even";
}

// What is heard at the sink's monitor with the master at full, at zero and muted.
TEST_F(VolumeTest, MasterAndMuteAsHeard) {
    Open();
    Form->show();
    const auto song = Folder / "tone.wav";
    WriteSineWav(song, 44100, 2, 16, 20, 1000, 0.5);
    PlaylistEntry e = Row(1);
    e.Path = song.string();
    Form->Playlist().Append(e);
    auto& rec = MonitorRecorder::Shared();
    Form->trkMasterVol->setValue(-100);
    Form->ShowItem(0);
    Form->Guard([&] { Form->LwDblClick(); });

    // The loudest of five 100 ms stretches: a moment of dropout on a busy machine does not count,
    // and silence must hold in every stretch.
    auto level = [&](std::chrono::milliseconds settle) {
        WaitUntil([] { return false; }, settle);
        const std::size_t from = rec.FrameCount();
        EXPECT_TRUE(rec.WaitFrames(from + 22050));
        const auto frames = rec.Since(from);
        double loudest = 0;
        for (std::size_t at = 0; at + 4410 <= 22050; at += 4410)
            loudest = std::max(loudest, ToneAmplitude(frames, 0, 1000, 44100, at, at + 4410));
        return loudest;
    };
    const double full = level(std::chrono::milliseconds(700));
    EXPECT_NEAR(full, 0.5 * 65025.0 / 65535.0, 0.05);
    Form->trkMasterVol->setValue(0);
    EXPECT_LT(level(std::chrono::milliseconds(400)), 0.001);
    Form->trkMasterVol->setValue(-100);
    EXPECT_GT(level(std::chrono::milliseconds(400)), 0.4);
    const auto delivered = Form->ALDSAudioOut1->DeliveredBlocks();
    Form->btnSoundOnOff->click();
    EXPECT_LT(level(std::chrono::milliseconds(400)), 0.001);
    EXPECT_GT(Form->ALDSAudioOut1->DeliveredBlocks(), delivered + 5) << "blocks keep flowing while muted";
    Form->btnStop->click();
}

} // namespace
} // namespace kelvaton::test
