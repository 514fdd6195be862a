#pragma once
// TALVUMeter: the root-mean-square level of each channel over each measuring period, after the
// DC-blocking filter, with no smoothing between periods. Levels are in sample units (a full-scale
// 16-bit sine reads about 23200 against a maximum of 32767).
//
// Threads and locks: as TALCommonMeter. The filters are per channel, made at each stream start and
// used only under the meter's lock.

#include "meters/ALCommonMeter.h"
#include "meters/DCBlockingFilter.h"

#include <vector>

namespace kelvaton {

class TALVUMeter : public TALCommonMeter {
public:
    // Main thread. Levels for OnValueChange are posted to poster (stSingleBuffer, stQueue).
    explicit TALVUMeter(IMainThreadPoster& poster);
    // Main thread, holding no stage lock: disconnects and cancels pending requests first.
    ~TALVUMeter() override;

protected:
    void StartStream(const FormatRecord& format) override;
    void ComputeValues(ChannelValues& values) override;

private:
    std::vector<DCBlockingFilter> Filters; // one per channel of the format; stage lock
};

} // namespace kelvaton
