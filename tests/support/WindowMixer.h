#pragma once
// The mixer as the main window sets it up, for the tests and benchmarks that stand in for the
// window around it.

#include "audio/ALAudioMixer.h"
#include "audio/ALPins.h"

namespace kelvaton::test {

// 44100 Hz output, one block ahead, two inputs: the player's on input 0 at 0.1, the second at 0
// and unconnected. source feeds input 0; the output goes to sink.
inline void ConnectAsTheWindow(TALAudioMixer& mix, TALOWAudioSourcePin& source, TALOWAudioSinkPin& sink) {
    mix.AudioFormat().SetSampleRate(44100);
    mix.SetBuffersAhead(1);
    mix.AddChannel().SetCoeficient(0.1);
    mix.AddChannel().SetCoeficient(0);
    source.Connect(mix.InputPin(0));
    mix.OutputPin().Connect(sink);
}

} // namespace kelvaton::test
