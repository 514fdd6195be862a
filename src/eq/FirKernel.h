#pragma once
// Single-channel FIR filter on doubles, fed one sample at a time: y(n) = sum tap[k] * x(n - k), with
// the input taken as 0 before the first sample.
//
// The equalizer owns one FirState per channel. A state is used by one thread at a time (the
// equalizer's stage lock guarantees it); different states are independent. Nothing here blocks, and
// FirStep / FirStepBlock never allocate: FirCreate allocates everything once.
//
// Every operation checks its arguments and the state's kind tag and returns a status; on a failure it
// does nothing else.

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvaton {

enum class FirStatus {
    fsSuccess,
    fsMissingArgument, // null state, taps, input or output
    fsInvalidKind,     // the state's kind tag is not that of a live FIR state of doubles
    fsInvalidTapCount, // N <= 0
    fsOutOfMemory,
};

struct FirState {
    static constexpr std::uint32_t LiveKind = 0x46495231; // "FIR1": a live single-sample FIR of doubles

    std::uint32_t Kind = 0;
    std::int32_t N = 0;
    // ReversedTaps[i] = tap[N - 1 - i], so that the sum runs forward over the delay line.
    std::vector<double> ReversedTaps;
    // 2N entries; every input is written at p and p + N, so delay[p .. p + N - 1] always holds the
    // last N inputs, oldest first, without a wrap-around inside the sum.
    std::vector<double> Delay;
    std::int32_t Position = 0; // 0 .. N - 1, where the next input goes
    // Work area of FirStepBlock: the last N - 1 inputs followed by one chunk of new inputs.
    std::vector<double> Work;
};

// Inputs FirStepBlock filters per pass over its work area.
inline constexpr std::int32_t FirBlockChunk = 256;

// Any thread. Copies n taps (reversed), zeroes the history and sets p to 0. The caller may change or
// free its taps afterwards. On failure `state` is left empty.
FirStatus FirCreate(const double* taps, std::int32_t n, std::unique_ptr<FirState>& state);

// One input sample in, one output sample out, into *y:
//   delay[p] = delay[p + N] = x; p = (p + 1) mod N; y = sum_i ReversedTaps[i] * delay[p + i],
// accumulated in double in order of i starting from 0.0.
inline FirStatus FirStep(double x, FirState* state, double* y) {
    if (state == nullptr || y == nullptr)
        return FirStatus::fsMissingArgument;
    if (state->Kind != FirState::LiveKind)
        return FirStatus::fsInvalidKind;
    const std::int32_t n = state->N;
    double* delay = state->Delay.data();
    delay[state->Position] = x;
    delay[state->Position + n] = x;
    if (++state->Position == n)
        state->Position = 0;
    const double* window = delay + state->Position;
    const double* taps = state->ReversedTaps.data();
    double acc = 0.0;
    for (std::int32_t i = 0; i < n; ++i)
        acc += taps[i] * window[i];
    *y = acc;
    return FirStatus::fsSuccess;
}

// The same as `count` calls of FirStep, one per input in order, with bit-identical outputs and the
// same state afterwards, but fast: each output keeps its own in-order sum while several outputs are
// computed side by side in vector registers. x and y may be the same array.
FirStatus FirStepBlock(const double* x, double* y, std::int32_t count, FirState* state);

// Which vector code FirStepBlock runs on this processor: "AVX2" or "generic" (SSE2 on x86-64).
const char* FirBlockPath();

// Any thread. Frees the state; `state` is empty afterwards.
FirStatus FirRelease(std::unique_ptr<FirState>& state);

} // namespace kelvaton
