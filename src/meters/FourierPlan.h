#pragma once
// Forward real Fourier transform of a fixed length, over FFTW3 (double precision, real to complex).
//
// Threads and locks: FFTW's planner is not thread-safe, so every plan is created and destroyed
// under one process-wide lock (PlannerMutex() in the source file; it is taken by the constructor and
// the destructor only, nothing else is locked while it is held). Executing a plan needs no lock:
// Forward() and Magnitudes() may run on any thread, at the same time as each other and as plans
// being made elsewhere, provided each caller passes its own arrays.

#include <complex>
#include <cstddef>
#include <span>

namespace kelvaton {

// Scaling of the forward result: none, 1/N, or 1/sqrt(N).
enum class TSLFourierNormalization { fnNone = 0, fnNormalize = 1, fnNormalizeSqrt = 2 };

class FourierPlan {
public:
    // Plans a transform of length samples (at least 2). May block on the planner lock; throws
    // std::bad_alloc or std::runtime_error when FFTW cannot make the plan.
    FourierPlan(std::size_t length, TSLFourierNormalization normalization);
    ~FourierPlan();
    FourierPlan(const FourierPlan&) = delete;
    FourierPlan& operator=(const FourierPlan&) = delete;

    std::size_t Length() const { return N; }
    std::size_t SpectrumLength() const { return N / 2 + 1; }
    TSLFourierNormalization Normalization() const { return Scaling; }

    // X[j] = scale * sum x[n] e^(-2 pi i j n / N) for j = 0..N/2. input holds N values and is not
    // changed; output holds N/2 + 1 values. Any thread; never blocks.
    void Forward(std::span<const double> input, std::span<std::complex<double>> output) const;

    // The magnitudes |X[j]| for j = 0..N/2-1 (the Nyquist term left out) with the DC term set to 0.
    // work holds N/2 + 1 values, magnitudes N/2. Any thread; never blocks.
    void Magnitudes(std::span<const double> input, std::span<std::complex<double>> work,
                    std::span<double> magnitudes) const;

private:
    std::size_t N;
    TSLFourierNormalization Scaling;
    double Scale;
    void* Plan; // fftw_plan, kept opaque so that users need not include fftw3.h
};

} // namespace kelvaton
