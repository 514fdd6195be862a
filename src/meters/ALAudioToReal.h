#pragma once
// TALAudioToReal: turns every audio block into one array of doubles per channel, in the stream's own
// integer scale (8-bit samples minus 127; 16, 24 and 32 bits signed), and hands each array at once
// to the output pin of its channel: no buffering, decimation or scaling. Feeds the waveform scopes.
//
// Output pin k receives: a TOWStartSampleRateOperation per stream (the sample rate, block length 0,
// the sample rate again as nominal rate); one array per block while pin k has a sink (a 0-frame
// block gives an empty array); a resume whenever one arrives at the input; a stop when the stream
// stops. Apart from the format nothing is kept between blocks.
//
// Threads and locks: as TALCommonSplitter.

#include "meters/ALCommonSplitter.h"

namespace kelvaton {

class TALAudioToReal : public TALCommonSplitter {
public:
    // Main thread. Two output pins.
    TALAudioToReal();
    // Main thread, holding no stage lock.
    ~TALAudioToReal() override;

protected:
    std::unique_ptr<TSLOWRealSourcePin> CreateOutputPin() override;
    void StartStream(const FormatRecord& format) override;
    void DeliverChannel(int channel, RealArray values) override;
};

} // namespace kelvaton
