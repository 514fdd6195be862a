#pragma once
// Window shapes for the windowed FIR designs of the equalizer.
//
// Pure computations on tap arrays: no state, safe to call from any thread at any time.

#include <cstdint>
#include <vector>

namespace kelvaton {

// Stored in one byte (the equalizer's `WindowType` property). A value above wtKaiser is not an
// error: it simply applies no window.
enum class TSLWindowType : std::uint8_t {
    wtRect = 0,
    wtBartlett = 1,
    wtBlackman = 2,
    wtHamming = 3,
    wtHanning = 4,
    wtKaiser = 5,
};

// Multiplies every tap by the window's value at its index. alpha is used only by wtBlackman
// (generalised form, alpha = -0.16 is the classic window) and wtKaiser (alpha taken in single
// precision). Arrays shorter than 3 taps keep their values, except that wtKaiser windows 2 taps;
// wtKaiser leaves the whole array alone when 0.5 * |alpha| * (N - 1) exceeds 308 in single precision,
// where I0 would overflow a double.
void ApplyWindow(std::vector<double>& taps, TSLWindowType window, double alpha);

// The window's value at index n of an N-tap array (0 <= n < N), as ApplyWindow uses it. Returns 1
// where ApplyWindow would leave the tap unchanged.
double WindowValue(TSLWindowType window, double alpha, int n, int count);

// Modified Bessel function of the first kind, order 0, to about 13 significant digits.
double BesselI0(double x);

} // namespace kelvaton
