#include "eq/FirKernel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace kelvaton {

namespace {

// Does g++ vectorise the 41-tap dot product? Not FirStep's: g++ 12 -O2 (checked with -fopt-info-vec
// and the assembly) keeps its in-order sum scalar, one mulsd + addsd per tap, a chain of 41 dependent
// additions: about 55 ns per sample here, roughly 200 x real time for stereo 44.1 kHz. Vectorising that
// sum would reorder its additions and change the results. So the block path below computes 16 (AVX2)
// or 8 (SSE2) consecutive outputs side by side instead, each lane keeping its own in-order sum:
// per tap one broadcast and four vmulpd + vaddpd on ymm registers (mulpd + addpd on xmm for SSE2), the
// sums never leaving registers. Measured: about 2.6 ns per sample with AVX2 and 5 ns with SSE2, with
// bit-identical results. GCC's vector extension is used because the auto-vectoriser, given the same
// loops in plain C++, only vectorised a short inner lane loop and kept the sums in memory.
using Vec2 = double __attribute__((vector_size(16)));
using Vec4 = double __attribute__((vector_size(32)));

// y[j] = sum_i taps[i] * window[j + i] for j < m, each sum accumulated in order of i from 0.0, exactly
// as FirStep does. Running the outputs side by side (rather than splitting one sum across lanes) is
// what lets this vectorise without reordering any addition, so the results stay bit-identical. No
// fused multiply-add is used (ISO C++ mode compiles without -ffp-contract=fast, and the AVX2 target
// does not enable FMA): FirStep rounds each product before adding it.
template <typename V>
[[gnu::always_inline]] inline void FilterChunkWith(const double* taps, std::int32_t n, const double* window,
                                                   std::int32_t m, double* y) {
    constexpr std::int32_t Width = sizeof(V) / sizeof(double);
    constexpr std::int32_t Lanes = 4 * Width;
    std::int32_t j = 0;
    for (; j + Lanes <= m; j += Lanes) {
        // Four named sums: GCC keeps an array of sums in memory.
        V a0 = {}, a1 = {}, a2 = {}, a3 = {};
        const double* w = window + j;
        for (std::int32_t i = 0; i < n; ++i, ++w) {
            V t;
            for (std::int32_t k = 0; k < Width; ++k)
                t[k] = taps[i];
            V v0, v1, v2, v3; // unaligned loads: the window slides by one double per tap
            std::memcpy(&v0, w, sizeof(V));
            std::memcpy(&v1, w + Width, sizeof(V));
            std::memcpy(&v2, w + 2 * Width, sizeof(V));
            std::memcpy(&v3, w + 3 * Width, sizeof(V));
            a0 += t * v0;
            a1 += t * v1;
            a2 += t * v2;
            a3 += t * v3;
        }
        std::memcpy(y + j, &a0, sizeof(V));
        std::memcpy(y + j + Width, &a1, sizeof(V));
        std::memcpy(y + j + 2 * Width, &a2, sizeof(V));
        std::memcpy(y + j + 3 * Width, &a3, sizeof(V));
    }
    for (; j < m; ++j) {
        double acc = 0.0;
        for (std::int32_t i = 0; i < n; ++i)
            acc += taps[i] * window[j + i];
        y[j] = acc;
    }
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void FilterChunkAvx2(const double* taps, std::int32_t n, const double* window,
                                             std::int32_t m, double* y) {
    FilterChunkWith<Vec4>(taps, n, window, m, y);
}
#endif

void FilterChunkGeneric(const double* taps, std::int32_t n, const double* window, std::int32_t m, double* y) {
    FilterChunkWith<Vec2>(taps, n, window, m, y);
}

void FilterChunk(const double* taps, std::int32_t n, const double* window, std::int32_t m, double* y) {
#if defined(__x86_64__) || defined(__i386__)
    // The check reads a word libgcc filled in at start-up; once per chunk it costs nothing.
    if (__builtin_cpu_supports("avx2"))
        return FilterChunkAvx2(taps, n, window, m, y);
#endif
    FilterChunkGeneric(taps, n, window, m, y);
}

std::size_t At(std::int64_t i) {
    return static_cast<std::size_t>(i);
}

} // namespace

FirStatus FirCreate(const double* taps, std::int32_t n, std::unique_ptr<FirState>& state) {
    state.reset();
    if (taps == nullptr)
        return FirStatus::fsMissingArgument;
    if (n <= 0)
        return FirStatus::fsInvalidTapCount;
    try {
        auto created = std::make_unique<FirState>();
        created->N = n;
        created->ReversedTaps.assign(taps, taps + n);
        std::reverse(created->ReversedTaps.begin(), created->ReversedTaps.end());
        // Only the lower half must start at 0 (the upper half is written before it is read); zeroing
        // both keeps the whole line defined for tools that check reads.
        created->Delay.assign(2 * At(n), 0.0);
        created->Work.assign(At(n) - 1 + At(FirBlockChunk), 0.0);
        created->Position = 0;
        created->Kind = FirState::LiveKind;
        state = std::move(created);
        return FirStatus::fsSuccess;
    } catch (const std::bad_alloc&) {
        return FirStatus::fsOutOfMemory;
    }
}

FirStatus FirStepBlock(const double* x, double* y, std::int32_t count, FirState* state) {
    if (state == nullptr)
        return FirStatus::fsMissingArgument;
    if (state->Kind != FirState::LiveKind)
        return FirStatus::fsInvalidKind;
    if (count <= 0)
        return FirStatus::fsSuccess;
    if (x == nullptr || y == nullptr)
        return FirStatus::fsMissingArgument;

    const std::int32_t n = state->N;
    const std::int32_t p0 = state->Position;
    double* delay = state->Delay.data();
    double* work = state->Work.data();
    const double* taps = state->ReversedTaps.data();

    // work = the last n - 1 inputs (oldest first), then the chunk's new inputs.
    std::copy_n(delay + p0 + 1, n - 1, work);
    for (std::int32_t done = 0; done < count;) {
        const std::int32_t m = std::min(FirBlockChunk, count - done);
        std::copy_n(x + done, m, work + n - 1); // before y is written: x and y may be one array
        FilterChunk(taps, n, work, m, y + done);
        done += m;
        if (done < count) {
            std::copy(work + m, work + m + n - 1, work);
            continue;
        }
        // The delay line as count FirStep calls would leave it: the last min(count, n) inputs at their
        // positions, in both halves. Input t of this call went to (p0 + t) mod n.
        const std::int32_t keep = std::min(count, n);
        const double* kept = work + (n - 1 + m - keep); // oldest of them
        auto pos = static_cast<std::int32_t>((static_cast<std::int64_t>(p0) + count - keep) % n);
        for (std::int32_t k = 0; k < keep; ++k) {
            delay[pos] = kept[k];
            delay[pos + n] = kept[k];
            if (++pos == n)
                pos = 0;
        }
    }
    state->Position = static_cast<std::int32_t>((static_cast<std::int64_t>(p0) + count) % n);
    return FirStatus::fsSuccess;
}

const char* FirBlockPath() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2"))
        return "AVX2";
#endif
    return "generic";
}

FirStatus FirRelease(std::unique_ptr<FirState>& state) {
    if (!state)
        return FirStatus::fsMissingArgument;
    if (state->Kind != FirState::LiveKind)
        return FirStatus::fsInvalidKind;
    state->Kind = 0; // a stale pointer to it no longer passes the check
    state.reset();
    return FirStatus::fsSuccess;
}

} // namespace kelvaton
