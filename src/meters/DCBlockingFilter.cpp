#include "meters/DCBlockingFilter.h"

#include <cmath>
#include <numbers>

namespace kelvaton {

DCBlockingFilter::DCBlockingFilter(double sampleRate)
    : R(static_cast<float>(1.0 - 40.0 * std::numbers::pi / sampleRate)) {}

void DCBlockingFilter::Process(std::span<float> samples) {
    // Normalised taps: b = (0, 1, -1), a = (1, -R, 0). The input difference x[n] - x[n-1] is formed
    // first, so a constant input contributes exactly nothing and only the feedback tail remains.
    //
    // Left alone in single precision that tail never reaches 0: it sinks into denormals (slow on
    // every x86) and then sticks at a rounding limit cycle of about 2.5e-43 for as long as the input
    // stays constant. So while the input is constant a tail below a millionth of one sample step is
    // cut to 0: silence reads 0 within a period, and no signal a meter can show is affected.
    constexpr float tailFloor = 1e-6f;
    float s1 = S1;
    float s2 = S2;
    const float r = R;
    for (float& sample : samples) {
        const float x = sample;
        const float y = s1;              // b0 * x + s1 with b0 = 0
        const float difference = x + s2; // b1 * x + s2
        s1 = difference + r * y;         // ... - a1 * y
        if (difference == 0.0f && std::fabs(s1) < tailFloor)
            s1 = 0.0f;
        s2 = -x; // b2 * x - a2 * y with a2 = 0
        sample = y;
    }
    S1 = s1;
    S2 = s2;
}

} // namespace kelvaton
