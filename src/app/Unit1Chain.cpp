// TForm1: the processing stages, created with the window's settings and connected once for good.

#include "app/Unit1.h"

#include "audio/ALAudioMixer.h"
#include "audio/ALDSAudioOut.h"
#include "audio/ALDSAudioPlayer.h"
#include "eq/ALGraphicEqualizer.h"
#include "meters/ALAudioToReal.h"
#include "meters/ALPPMMeter.h"
#include "meters/ALSpectrum.h"
#include "meters/ALVUMeter.h"
#include "platform/ChainError.h"
#include "platform/DeviceVolume.h"
#include "playlist/TMyThread.h"

#include <QTimer>

namespace kelvaton {

void TForm1::CreateStages() {
    Player = std::make_unique<TALDSAudioPlayer>(FTickPoster);
    Player->SetPumpPriority(5);
    Player->SetBuffersAhead(0);
    Player->Graph().Register = true;
    Player->Graph().AdditionalFilters.push_back(
        {"Windows Media Audio Decoder", "Windows Media Audio Decoder"});
    PointPlayerEvents();

    Mix = std::make_unique<TALAudioMixer>();
    Mix->AudioFormat().SetSampleRate(44100);
    Mix->SetBuffersAhead(1);
    Mix->AddChannel().SetCoeficient(0.1);
    Mix->AddChannel().SetCoeficient(0.0);

    Eq = std::make_unique<TALGraphicEqualizer>();
    Eq->SetEnabled(false);
    Eq->SetWindowType(TSLWindowType::wtBlackman);
    Eq->SetAlpha(1.0);
    for (auto [frequency, coefficient] : {std::pair{30.0, 1.0},
                                          {60.0, 1.0},
                                          {180.0, 0.0},
                                          {400.0, 1.0},
                                          {600.0, 1.0},
                                          {1000.0, 1.0},
                                          {2000.0, 1.0},
                                          {4000.0, 1.0},
                                          {6000.0, 1.0},
                                          {8000.0, 1.0}})
        Eq->Channels().Add(frequency, coefficient);

    ALSpectrum1 = std::make_unique<TALSpectrum>(FPoster);
    ALDSAudioOut1 = std::make_unique<TALDSAudioOut>(FPoster);
    ALDSAudioOut1->SetEnableMasterPumping(true);
    OutputDeviceChoice device;
    device.DeviceName = Options.OutputDevice;
    ALDSAudioOut1->SetAudioOutputDevice(device);
    // The output tells of its lost sink with its own lock held; the window stops the player (whose
    // lock comes first) only once that call has returned.
    ALDSAudioOut1->Graph().OnDeviceLost = [this](TALStage&) {
        QTimer::singleShot(0, this, [this] { OutputDeviceLost(); });
    };
    ALAudioToReal1 = std::make_unique<TALAudioToReal>();
    ALVUMeter1 = std::make_unique<TALVUMeter>(FTickPoster);
    ALVUMeter1->SetPeriod(200);
    ALVUMeter1->SetOnValueChange([this](TALCommonMeter& s, int channel, double value, double maximum) {
        Guard([&] { ALVUMeter1ValueChange(s, channel, value, maximum); });
    });
    ALPPMMeter1 = std::make_unique<TALPPMMeter>(FTickPoster);
    ALPPMMeter1->SetPeriod(100);
    ALPPMMeter1->SetHalfLife(1000);
    ALPPMMeter1->SetOnValueChange([this](TALCommonMeter& s, int channel, double value, double maximum) {
        Guard([&] { ALPPMMeter1ValueChange(s, channel, value, maximum); });
    });

    Player->OutputPin().Connect(Mix->InputPin(0));
    Mix->OutputPin().Connect(Eq->InputPin());
    Eq->OutputPin().Connect(ALDSAudioOut1->InputPin());
    // The meters and analysers take the stream from the output, as it is heard: they show what the
    // ear hears, not what was made for the device some time before.
    TALOWAudioSourcePin& heard = ALDSAudioOut1->HeardOutputPin();
    heard.Connect(ALSpectrum1->InputPin());
    heard.Connect(ALAudioToReal1->InputPin());
    heard.Connect(ALVUMeter1->InputPin());
    heard.Connect(ALPPMMeter1->InputPin());
    ALSpectrum1->OutputPin(0).Connect(SLScope1->InputPin());
    ALSpectrum1->OutputPin(1).Connect(SLScope2->InputPin());
    ALAudioToReal1->OutputPin(0).Connect(SLScope4->InputPin());
    ALAudioToReal1->OutputPin(1).Connect(SLScope3->InputPin());

    WaveOut = std::make_unique<DeviceVolume>();
}

void TForm1::PointPlayerEvents() {
    Player->SetOnProgress([this](TALStage&, int startFrame, int endFrame, int currentFrame) {
        Guard([&] { PlayerProgress(startFrame, endFrame, currentFrame); });
    });
    Player->SetOnJoined([this](TALStage&) { Guard([&] { PlayerJoined(); }); });
    Player->SetOnEnded([this](TALStage&) { Guard([&] { PlayerEnded(); }); });
    if (!FadePlayer)
        return;
    // The row fading out shows nothing; it ends the fade when it ends, and were a join of it under
    // way as the fade began (too late to call off), when that is heard.
    FadePlayer->SetOnProgress(nullptr);
    FadePlayer->SetOnJoined([this](TALStage&) { Guard([&] { EndCrossfade(); }); });
    FadePlayer->SetOnEnded([this](TALStage&) { Guard([&] { EndCrossfade(); }); });
}

void TForm1::OutputDeviceLost() {
    // Stopped or paused, nobody misses the sink; the next Play connects to the one there is then.
    if (!Player->Enabled() || Player->Paused())
        return;
    btnStopClick();
    ShowError(QString::fromUtf8(ChainText::Render));
}

TForm1::~TForm1() {
    Timer1->stop();
    FTimeThread.reset();
    // Upstream first, so nothing is sent into a stage that is already gone; all before the poster.
    FadePlayer.reset();
    Player.reset();
    Mix.reset();
    Eq.reset();
    ALSpectrum1.reset();
    ALDSAudioOut1.reset();
    ALAudioToReal1.reset();
    ALVUMeter1.reset();
    ALPPMMeter1.reset();
    WaveOut.reset();
}

} // namespace kelvaton
