#pragma once
// The stage a benchmark drives: Out sends the blocks and notifications the benchmark gives it.

#include "audio/ALPins.h"
#include "audio/ALStage.h"

namespace kelvaton::bench {

class BenchSource : public TALStage {
public:
    BenchSource() : Out(*this) {}
    ~BenchSource() override { DisconnectAll(); }
    TALOWAudioSourcePin Out;
};

} // namespace kelvaton::bench
