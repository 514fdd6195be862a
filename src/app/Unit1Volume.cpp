// TForm1: equalizer and master sliders, the on/off switches, output volume and the level bars.

#include "app/ControlNames.h"
#include "app/ControlTexts.h"
#include "app/Unit1.h"

#include "audio/ALAudioMixer.h"
#include "eq/ALGraphicEqualizer.h"
#include "platform/DeviceVolume.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSlider>

namespace kelvaton {

void TForm1::EqChange() {
    for (int i = 0; i < 10; ++i)
        Eq->Channels()[static_cast<std::size_t>(i)].SetCoeficient(SliderCoefficient(EqSliders[i]->value()));
    const double master = SliderCoefficient(trkMasterVol->value());
    if (Crossfading()) {
        ApplyFadeLevels(); // the fade goes on at the new level
    } else {
        PlayerChannel().SetCoeficient(master);
        FadeChannel().SetCoeficient(master);
    }
    for (int i = 0; i < 10; ++i)
        lbl[i]->setText(BandLabel(Eq->Channels()[static_cast<std::size_t>(i)].Coeficient()));
    lblMasterVol->setText(MasterLabel(master));
    DescribeGains(*this);
    SetPicture(btnResetEq, "EqAlap");
}

void TForm1::btnResetEqClick() {
    trkMasterVol->setValue(-10);
    for (QSlider* s : EqSliders)
        s->setValue(-100);
    SetPicture(btnResetEq, "EqValt");
}

void TForm1::btnEqOnOffClick() {
    Eq->SetEnabled(!Eq->Enabled());
    SetPicture(btnEqOnOff, Eq->Enabled() ? "EqBe" : "EqKi");
}

void TForm1::btnSoundOnOffClick() {
    PlayerChannel().SetEnabled(!PlayerChannel().Enabled());
    FadeChannel().SetEnabled(PlayerChannel().Enabled()); // the row fading out too
    SetPicture(btnSoundOnOff, PlayerChannel().Enabled() ? "SoundBe" : "SoundKi");
}

void TForm1::btnVolLockClick() {
    VolLock = !VolLock;
    SetPicture(btnVolLock, VolLock ? "LockBe" : "LockKi");
}

// A position read from the device only shows it: the lock does not follow it and nothing is written,
// so the device keeps the volume the user set (a volume above 100 % stays above it).
void TForm1::trkBalVolChange() {
    if (VolLock && !ReadingDeviceVolume)
        trkJobbVol->setValue(trkBalVol->value());
    SetVol();
}

void TForm1::trkJobbVolChange() {
    if (VolLock && !ReadingDeviceVolume)
        trkBalVol->setValue(trkJobbVol->value());
    SetVol();
}

void TForm1::SetVol() {
    if (!ReadingDeviceVolume && WaveOut->HasVolumeControl()) {
        const std::uint32_t left = PositionToVolume(trkBalVol->value());
        const std::uint32_t right = PositionToVolume(trkJobbVol->value());
        WaveOut->SetVolume(left + right * 65536u);
    }
    lblLeftVol->setText(VolumeLabel(trkBalVol->value()));
    lblRightVol->setText(VolumeLabel(trkJobbVol->value()));
}

void TForm1::ReadDeviceVolume() {
    FollowSoundOutputs(); // the sliders show the chosen output's volume, or the default's
    // Nothing is read without volume control; the last volume the server told settles both.
    const auto volume = WaveOut->GetVolume();
    if (!volume)
        return;
    const QScopedValueRollback reading(ReadingDeviceVolume, true);
    trkBalVol->setValue(VolumeToPosition(static_cast<std::uint16_t>(*volume & 0xFFFF)));
    trkJobbVol->setValue(VolumeToPosition(static_cast<std::uint16_t>(*volume >> 16)));
}

namespace {

void SetGaugeLevel(LevelGauge* gauge, double value, double maximum) {
    const long max = RoundHalfEven(maximum);
    gauge->setMaximum(static_cast<int>(std::clamp<long>(max, 0, INT_MAX)));
    gauge->setValue(static_cast<int>(std::clamp<long>(RoundHalfEven(value), 0, gauge->maximum())));
}

} // namespace

void TForm1::ALVUMeter1ValueChange(TALCommonMeter&, int channel, double value, double maximum) {
    SetGaugeLevel(channel == 0 ? BalVU : JobbVU, value * 1.5, maximum);
}

void TForm1::ALPPMMeter1ValueChange(TALCommonMeter&, int channel, double value, double maximum) {
    SetGaugeLevel(channel == 0 ? BalPPM : JobbPPM, value, maximum);
}

} // namespace kelvaton
