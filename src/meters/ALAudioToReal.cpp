/*
 * Delivers each channel's samples of a block, as doubles, to the output pin with that channel's
 * number.
 */
#include "meters/ALAudioToReal.h"

namespace kelvaton {

TALAudioToReal::TALAudioToReal() {
    // Called here and not in the base constructor, where the virtual CreateOutputPin would not yet
    // reach this class's version.
    SetChannelCount(2);
}

TALAudioToReal::~TALAudioToReal() {
    ShutDown();
}

std::unique_ptr<TSLOWRealSourcePin> TALAudioToReal::CreateOutputPin() {
    return std::make_unique<TSLOWRealSourcePin>(*this, UpstreamHandler());
}

void TALAudioToReal::StartStream(const FormatRecord& format) {
    const double rate = format.SamplesPerSec;
    SendToOutputs(MakeNotify<TOWStartSampleRateOperation>(rate, 0, rate));
}

void TALAudioToReal::DeliverChannel(int channel, RealArray values) {
    if (static_cast<std::size_t>(channel) < OutputCount())
        OutputPin(channel).SendArray(std::move(values));
}

} // namespace kelvaton
