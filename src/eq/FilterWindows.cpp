#include "eq/FilterWindows.h"

#include <cmath>
#include <numbers>

namespace kelvaton {

namespace {

bool KaiserOutOfRange(float alpha, int count) {
    // Single precision on purpose: the guard must trip at the same alpha as the settings expect.
    const float reach = 0.5f * std::fabs(alpha) * static_cast<float>(count - 1);
    return reach > 308.0f;
}

bool LeavesUnchanged(TSLWindowType window, double alpha, int count) {
    switch (window) {
    case TSLWindowType::wtBartlett:
    case TSLWindowType::wtBlackman:
    case TSLWindowType::wtHamming:
    case TSLWindowType::wtHanning:
        return count < 3;
    case TSLWindowType::wtKaiser:
        return count < 2 || KaiserOutOfRange(static_cast<float>(alpha), count);
    default: // wtRect and anything out of range
        return true;
    }
}

} // namespace

double BesselI0(double x) {
    // Power series sum((x/2)^2k / (k!)^2). Every term is positive, so there is no cancellation and the
    // relative error stays near the rounding of the sum, for every x the Kaiser guard lets through
    // (|x| <= 616). The terms peak near k = |x| / 2 and fall off fast after k = |x|.
    const double q = 0.25 * x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 2000; ++k) {
        term *= q / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
        if (term <= sum * 1e-17)
            break;
    }
    return sum;
}

double WindowValue(TSLWindowType window, double alpha, int n, int count) {
    if (LeavesUnchanged(window, alpha, count))
        return 1.0;
    const double span = static_cast<double>(count - 1);
    const double theta = 2.0 * std::numbers::pi * static_cast<double>(n) / span;
    switch (window) {
    case TSLWindowType::wtBartlett:
        return 1.0 - std::fabs(2.0 * static_cast<double>(n) / span - 1.0);
    case TSLWindowType::wtBlackman:
        return (alpha + 1.0) / 2.0 - 0.5 * std::cos(theta) - (alpha / 2.0) * std::cos(2.0 * theta);
    case TSLWindowType::wtHamming:
        return 0.54 - 0.46 * std::cos(theta);
    case TSLWindowType::wtHanning:
        return 0.5 - 0.5 * std::cos(theta);
    case TSLWindowType::wtKaiser: {
        const double a = static_cast<double>(static_cast<float>(alpha));
        const double nd = static_cast<double>(n);
        return BesselI0(a * std::sqrt(nd * (span - nd))) / BesselI0(a * span / 2.0);
    }
    default:
        return 1.0;
    }
}

void ApplyWindow(std::vector<double>& taps, TSLWindowType window, double alpha) {
    const int count = static_cast<int>(taps.size());
    if (LeavesUnchanged(window, alpha, count))
        return;
    // One value per mirrored pair keeps the windowed taps exactly symmetric. The centre of an odd
    // array is left alone: every window is 1 there, and a cosine rounding to 1 - 1 ulp would only
    // add noise.
    for (int n = 0; n < count / 2; ++n) {
        const double w = WindowValue(window, alpha, n, count);
        taps[static_cast<std::size_t>(n)] *= w;
        taps[static_cast<std::size_t>(count - 1 - n)] *= w;
    }
}

} // namespace kelvaton
