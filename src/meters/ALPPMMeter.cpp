/*
 * Turns each measured channel's buffer into a falling peak level: ComputeValues removes the DC
 * offset in place, then runs the envelope on from the peak the previous period left in Peaks.
 */
#include "meters/ALPPMMeter.h"

#include "meters/LevelComputations.h"

#include <algorithm>

namespace kelvaton {

TALPPMMeter::TALPPMMeter(IMainThreadPoster& poster) : TALCommonMeter(poster) {}

TALPPMMeter::~TALPPMMeter() {
    ShutDown();
}

int TALPPMMeter::HalfLife() const {
    auto lock = Lock();
    return HalfLifeMs;
}

void TALPPMMeter::SetHalfLife(int milliseconds) {
    auto lock = Lock();
    HalfLifeMs = milliseconds;
}

void TALPPMMeter::StartStream(const FormatRecord& format) {
    TALCommonMeter::StartStream(format);
    AllocateChannelBuffers();
    Filters.assign(format.Channels, DCBlockingFilter(format.SamplesPerSec));
}

void TALPPMMeter::ComputeValues(ChannelValues& values) {
    // Worked out every period, so a new HalfLife acts from the next one: 48000 Hz and 1000 ms give
    // 48000 samples.
    const double fall = PeakFallSamples(Format().SamplesPerSec, HalfLifeMs);
    const int n = std::min(MeasuredChannels(), static_cast<int>(Filters.size()));
    for (int k = 0; k < n; ++k) {
        const std::span<float> buffer = ChannelBuffer(k);
        Filters[static_cast<std::size_t>(k)].Process(buffer);
        double& peak = Peaks[static_cast<std::size_t>(k)];
        peak = PeakEnvelope(buffer, peak, fall);
    }
    values = Peaks;
}

} // namespace kelvaton
