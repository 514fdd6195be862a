// The equalizer as heard: every band but one at 0, a tone in that band comes through and a tone far
// outside it is strongly attenuated.

#include "WindowFixture.h"
#include "platform/SoundTestSupport.h"

#include <QPushButton>
#include <QSlider>

namespace kelvaton::test {
namespace {

TEST_F(WindowTest, OneOpenBandPassesItsToneAndStopsOthers) {
    Open();
    Form->show();
    const std::pair<double, const char*> tones[] = {{1000, "in.wav"}, {8000, "out.wav"}};
    for (const auto& [frequency, name] : tones) {
        WriteSineWav(Folder / name, 44100, 2, 16, 20, frequency, 0.5);
        PlaylistEntry e = Row(Form->Playlist().Count() + 1);
        e.Path = (Folder / name).string();
        Form->Playlist().Append(e);
    }
    Form->trkMasterVol->setValue(-100);
    for (int i = 0; i < 10; ++i)
        Form->EqSliders[i]->setValue(i == 5 ? -100 : 0); // only the 1 kHz band, at 1.0
    Form->btnEqOnOff->click();
    ASSERT_TRUE(Form->Eq->Enabled());

    auto& rec = MonitorRecorder::Shared();
    auto heard = [&](int row, double frequency) {
        Form->ShowItem(row);
        Form->Guard([&] { Form->LwDblClick(); });
        WaitUntil([] { return false; }, std::chrono::milliseconds(700));
        // The loudest of ten 100 ms stretches: a moment of dropout on a busy machine does not count.
        const std::size_t from = rec.FrameCount();
        EXPECT_TRUE(rec.WaitFrames(from + 44100));
        const auto frames = rec.Since(from);
        double loudest = 0;
        for (std::size_t at = 0; at + 4410 <= 44100; at += 4410)
            loudest = std::max(loudest, ToneAmplitude(frames, 0, frequency, 44100, at, at + 4410));
        return loudest;
    };
    const double inside = heard(0, 1000);
    const double outside = heard(1, 8000);
    Form->btnStop->click();
    // A 41-tap band-pass around 1 kHz passes about 0.37 of its centre tone (input 0.5).
    EXPECT_GT(inside, 0.1) << "the open band's tone is heard";
    EXPECT_LT(outside, inside / 10) << "a tone far outside it is at least 20 dB down";
    std::printf("1 kHz in the open band: %.4f, 8 kHz outside: %.4f\n", inside, outside);
}

} // namespace
} // namespace kelvaton::test
