#include "meters/LevelComputations.h"

#include <algorithm>
#include <cmath>

namespace kelvaton {

double RootMeanSquare(std::span<float> samples) {
    if (samples.empty())
        return 0.0;
    for (float& s : samples)
        s = s * s;
    // Accumulate wider than the squares so a long period does not lose its small terms, then
    // hand the sum on in single precision like the squares themselves.
    double sum = 0.0;
    for (float s : samples)
        sum += s;
    const float total = static_cast<float>(sum);
    return std::sqrt(static_cast<double>(total) / static_cast<double>(samples.size()));
}

double PeakFallSamples(double sampleRate, int halfLifeMs) {
    return sampleRate * static_cast<double>(halfLifeMs) / 1000.0;
}

double PeakEnvelope(std::span<const float> samples, double peak, double fallSamples) {
    constexpr double snapLevel = 0.005;
    // A hold time of zero or less would divide by zero (or make the peak grow): treat it as an
    // instant fall, so the envelope follows the signal's magnitude.
    const bool holds = fallSamples > 0.0;
    // p / fallSamples as a product: a division sits in the sample-to-sample dependency chain and
    // would dominate the meter's cost; the results differ by at most a rounding step of the fall.
    const double perSample = holds ? 1.0 / fallSamples : 0.0;
    double p = peak;
    for (float s : samples) {
        const double a = static_cast<double>(std::fabs(s));
        if (a > p)
            p = a;
        else if (p <= snapLevel)
            p = 0.0;
        else
            p = holds ? std::max(p - p * perSample, a) : a;
    }
    return p;
}

} // namespace kelvaton
