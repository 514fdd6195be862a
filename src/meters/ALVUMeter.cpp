/*
 * Reports each channel's root-mean-square level per period; filters made at stream start carry
 * their state across periods, while the levels carry none.
 */
#include "meters/ALVUMeter.h"

#include "meters/LevelComputations.h"

#include <algorithm>

namespace kelvaton {

TALVUMeter::TALVUMeter(IMainThreadPoster& poster) : TALCommonMeter(poster) {}

TALVUMeter::~TALVUMeter() {
    ShutDown();
}

void TALVUMeter::StartStream(const FormatRecord& format) {
    TALCommonMeter::StartStream(format);
    AllocateChannelBuffers();
    Filters.assign(format.Channels, DCBlockingFilter(format.SamplesPerSec));
}

void TALVUMeter::ComputeValues(ChannelValues& values) {
    const int n = std::min(MeasuredChannels(), static_cast<int>(Filters.size()));
    for (int k = 0; k < n; ++k) {
        const std::span<float> buffer = ChannelBuffer(k);
        // Must come before RootMeanSquare, which squares the buffer in place and leaves no samples
        // to filter.
        Filters[static_cast<std::size_t>(k)].Process(buffer);
        values[static_cast<std::size_t>(k)] = RootMeanSquare(buffer);
    }
}

} // namespace kelvaton
