#pragma once
// TALPPMMeter: the peak level of each channel with an exponential fall-back. The envelope takes a
// louder sample at once and otherwise shrinks by 1 / (sample rate x HalfLife / 1000) of itself per
// sample: to about 37 % (1/e) after HalfLife ms, never below the current sample's magnitude, and
// snapping to 0 once it is at or below 0.005. The level of a period is the envelope at its last
// sample. Peaks start at 0 with the meter and are never reset.
//
// Threads and locks: as TALCommonMeter; HalfLife, the peaks and the filters are guarded by the
// meter's lock.

#include "meters/ALCommonMeter.h"
#include "meters/DCBlockingFilter.h"

#include <array>
#include <vector>

namespace kelvaton {

class TALPPMMeter : public TALCommonMeter {
public:
    // Main thread. Levels for OnValueChange are posted to poster (stSingleBuffer, stQueue).
    explicit TALPPMMeter(IMainThreadPoster& poster);
    // Main thread, holding no stage lock: disconnects and cancels pending requests first.
    ~TALPPMMeter() override;

    // Any thread; takes the meter's lock. Milliseconds, default 1000. 0 or less: no hold, the
    // envelope follows the signal's magnitude.
    int HalfLife() const;
    void SetHalfLife(int milliseconds);

protected:
    void StartStream(const FormatRecord& format) override;
    void ComputeValues(ChannelValues& values) override;

private:
    int HalfLifeMs = 1000;
    ChannelValues Peaks{};
    std::vector<DCBlockingFilter> Filters; // one per channel of the format
};

} // namespace kelvaton
