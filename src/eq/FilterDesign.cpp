/*
 * Computes the taps of windowed low-pass, band-pass and high-pass filters and sums them into one
 * equalizer response. DesignComposite drives the rest: it gathers the enabled bands, sorts them by
 * frequency, then designs, scales and adds one prototype after another. Each prototype is written
 * from its centre outwards in mirrored pairs and windowed; the high-pass is derived from a
 * finished low-pass. Results go into arrays the caller supplies, and the code holds no lock.
 */
#include "eq/FilterDesign.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace kelvaton {

namespace {

// Odd tap count of every design; counts below 1 make a single tap.
int OddCount(int count) {
    // Tested before parity: -3 is odd and would otherwise pass through, then turn into a huge size
    // in At.
    if (count < 1)
        return 1;
    return count % 2 == 0 ? count + 1 : count;
}

// i * pi with pi in extended precision, rounded to double once.
double PiTimes(int i) {
    return static_cast<double>(static_cast<long double>(i) * std::numbers::pi_v<long double>);
}

std::size_t At(int i) {
    return static_cast<std::size_t>(i);
}

} // namespace

void ScaleInPlace(std::span<double> a, double x) {
    if (x == 1.0)
        return;
    if (x == 0.0) {
        // Exactly zero, even for taps that are not finite: a band set to 0 must vanish.
        for (double& v : a)
            v = 0.0;
        return;
    }
    for (double& v : a)
        v *= x;
}

void DivideInPlace(std::span<double> a, double x) {
    if (x == 0.0)
        return;
    // One reciprocal for the whole array rounds twice per tap, so the last bit can differ from a
    // direct division.
    const double r = 1.0 / x;
    for (double& v : a)
        v *= r;
}

void CopyInto(std::span<double> dst, std::span<const double> src) {
    for (std::size_t i = 0; i < dst.size(); ++i)
        dst[i] = src[i];
}

void AddInPlace(std::span<double> dst, std::span<const double> src) {
    for (std::size_t i = 0; i < dst.size(); ++i)
        dst[i] += src[i];
}

void DesignLowPass(TapArray& taps, int count, TSLWindowType window, double alpha, std::uint32_t sampleRate,
                   double cutoff) {
    const int n = OddCount(count);
    taps.resize(At(n));
    const int c = (n - 1) / 2;
    const double g = cutoff / static_cast<double>(sampleRate) * 2.0;
    // The formula below is 0 / 0 at the centre, so its limit g is stored directly. A cutoff of
    // 11025 Hz at 44100 Hz gives g = 0.5, and the first neighbours get sin(pi / 2) / pi, about
    // 0.318.
    taps[At(c)] = g;
    for (int i = 1; i <= c; ++i) {
        const double x = PiTimes(i);
        taps[At(c + i)] = std::sin(g * x) / x;
        taps[At(c - i)] = taps[At(c + i)];
    }
    ApplyWindow(taps, window, alpha);
}

void DesignBandPass(TapArray& taps, int count, TSLWindowType window, double alpha, std::uint32_t sampleRate,
                    double lower, double upper) {
    const int n = OddCount(count);
    taps.resize(At(n));
    const int c = (n - 1) / 2;
    const double fs = static_cast<double>(sampleRate);
    const double a = lower / fs * 2.0;
    const double b = upper / fs * 2.0;
    taps[At(c)] = b - a;
    for (int i = 1; i <= c; ++i) {
        const double x = PiTimes(i);
        // Product form of (sin(b * x) - sin(a * x)) / x, the difference of two low-pass taps.
        taps[At(c + i)] = 2.0 * std::sin((b - a) / 2.0 * x) * std::cos((b + a) / 2.0 * x) / x;
        taps[At(c - i)] = taps[At(c + i)];
    }
    ApplyWindow(taps, window, alpha);
}

void DesignHighPass(TapArray& taps, int count, TSLWindowType window, double alpha, std::uint32_t sampleRate,
                    double cutoff) {
    DesignLowPass(taps, count, window, alpha, sampleRate, cutoff);
    // Negating and then adding 1 at the centre gives a unit impulse minus the low-pass. With one
    // tap and g = 0.5: the tap becomes -0.5, s is -0.5, both rise to 0.5, and the division yields
    // 1.
    ScaleInPlace(taps, -1.0);
    double s = 0.0;
    for (std::size_t i = 0; i < taps.size(); ++i)
        s = (i % 2 == 0) ? s + taps[i] : s - taps[i];
    taps[(taps.size() - 1) / 2] += 1.0;
    s += 1.0;
    DivideInPlace(taps, std::fabs(s));
}

float ThirdPoint(float a, float b) {
    const float gap = b - a;
    return static_cast<float>(static_cast<double>(a) + static_cast<double>(gap) * 1.0 / 3.0);
}

float BandHalfWidth(float lower, float centre, float upper) {
    const float d1 = centre - lower;
    const float d2 = upper - centre;
    const double sum = static_cast<double>(d1) + static_cast<double>(d2);
    if (sum == 0.0)
        return 0.0f;
    // For 31.25, 62.5 and 125 Hz this is 31.25 * 62.5 / 93.75, about 20.83. The band then spans
    // 41.67 to 83.33 Hz, and its lower edge equals ThirdPoint(31.25, 62.5).
    return static_cast<float>(static_cast<double>(d1) * static_cast<double>(d2) / sum);
}

void DesignComposite(std::span<const EqBand> bands, int count, TSLWindowType window, double alpha,
                     std::uint32_t sampleRate, TapArray& composite) {
    const int n = count < 1 ? 1 : count;
    composite.assign(At(n), 0.0);

    std::vector<double> f;
    std::vector<double> g;
    for (const EqBand& band : bands) {
        if (band.Enabled) {
            f.push_back(band.Frequency);
            g.push_back(band.Coeficient);
        }
    }
    const std::size_t k = f.size();
    if (k < 2) {
        composite[At((n - 1) / 2)] = 1.0;
        return;
    }

    // The exchange sort fixes which of two equal frequencies counts as lower; keep it as it is.
    for (std::size_t j = 0; j < k; ++j) {
        // Equal frequencies can change order: 100 (A), 100 (B), 50 becomes 50, 100 (B), 100 (A).
        // Gains are swapped along, so each stays with its frequency.
        for (std::size_t i = j + 1; i < k; ++i) {
            if (f[i] < f[j]) {
                std::swap(f[i], f[j]);
                std::swap(g[i], g[j]);
            }
        }
    }

    // Reused for every prototype; each design overwrites all its taps, so nothing carries over.
    TapArray work;
    DesignLowPass(work, n, window, alpha, sampleRate,
                  ThirdPoint(static_cast<float>(f[0]), static_cast<float>(f[1])));
    ScaleInPlace(work, g[0]);
    // An even count makes work one tap longer, 41 against 40, and the last tap is dropped.
    CopyInto(composite, work);

    for (std::size_t b = 1; b + 1 < k; ++b) {
        const float w = BandHalfWidth(static_cast<float>(f[b - 1]), static_cast<float>(f[b]),
                                      static_cast<float>(f[b + 1]));
        // A band with no width has an all-zero band-pass; skipping it also keeps a coefficient that is
        // not finite from turning those zeros into NaN.
        if (!(w > 0.0f))
            continue;
        const double half = static_cast<double>(w);
        DesignBandPass(work, n, window, alpha, sampleRate, f[b] - half, f[b] + half);
        ScaleInPlace(work, g[b]);
        AddInPlace(composite, work);
    }

    // With two bands the loop above does not run, and this cutoff equals the low-pass one.
    const double cutoff = ThirdPoint(static_cast<float>(f[k - 2]), static_cast<float>(f[k - 1]));
    if (static_cast<double>(sampleRate) >= cutoff) {
        DesignHighPass(work, n, window, alpha, sampleRate, cutoff);
        ScaleInPlace(work, g[k - 1]);
        AddInPlace(composite, work);
    }
}

} // namespace kelvaton
