#include "audio/PeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace kelvaton {

void PeakLimiter::Start(std::uint32_t sampleRate, std::uint32_t frames) {
    FGain = 1.0;
    const double rate = sampleRate > 0 ? static_cast<double>(sampleRate) : 44100.0;
    LookAhead = static_cast<std::uint32_t>(std::lround(rate * LookAheadMs / 1000.0));
    ReleaseStep = std::pow(10.0, ReleaseDbPerSecond / 20.0 / rate);
    Inverse.resize(LookAhead + 1);
    for (std::uint32_t k = 0; k <= LookAhead; ++k)
        Inverse[k] = 1.0 / static_cast<double>(k + 1);
    Need.assign(std::max<std::uint32_t>(frames, 1), 1.0);
}

void PeakLimiter::Process(double* const* planes, int channels, std::uint32_t frames, double low,
                          double high) {
    if (frames == 0 || channels <= 0)
        return;
    if (Need.size() < frames)
        Need.resize(frames);
    bool over = false;
    for (std::uint32_t n = 0; n < frames; ++n) {
        double need = 1.0;
        for (int c = 0; c < channels; ++c) {
            const double y = planes[c][n];
            // Within half a step of the range a value still rounds into it: only what the clamp would
            // change asks for less gain. A NaN (stored as the zero level later) asks for nothing.
            if (y >= high + 0.5)
                need = std::min(need, high / y);
            else if (y <= low - 0.5)
                need = std::min(need, low / y);
        }
        Need[n] = need;
        over = over || need < 1.0;
    }
    // The common case, and the promise: nothing over the range and no gain left to release.
    if (!over && FGain == 1.0)
        return;
    double g = FGain;
    const double* inverse = Inverse.data();
    for (std::uint32_t n = 0; n < frames; ++n) {
        double next = std::min(1.0, g * ReleaseStep);
        const std::uint32_t count = std::min(frames - n, LookAhead + 1);
        const double* need = Need.data() + n;
        // Only a frame that needs less than the gain so far asks for a ramp: those that need 1 (most)
        // cost one comparison, and none of them slows the release, so the gain does come back to 1.
        for (std::uint32_t k = 0; k < count; ++k)
            if (need[k] < next)
                next = std::min(next, g + (need[k] - g) * inverse[k]);
        g = next;
        if (g != 1.0)
            for (int c = 0; c < channels; ++c)
                planes[c][n] *= g;
    }
    FGain = g;
}

} // namespace kelvaton
