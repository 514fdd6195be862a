#include "meters/FourierPlan.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include <fftw3.h>

namespace kelvaton {

namespace {

// FFTW's planner (plan creation and destruction) must not run on two threads at once. Taken only
// by FourierPlan's constructor and destructor; never nested with another lock.
std::mutex& PlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

double ScaleFor(std::size_t n, TSLFourierNormalization normalization) {
    switch (normalization) {
    case TSLFourierNormalization::fnNormalize:
        return 1.0 / static_cast<double>(n);
    case TSLFourierNormalization::fnNormalizeSqrt:
        return 1.0 / std::sqrt(static_cast<double>(n));
    case TSLFourierNormalization::fnNone:
        break;
    }
    return 1.0;
}

} // namespace

FourierPlan::FourierPlan(std::size_t length, TSLFourierNormalization normalization)
    : N(length), Scaling(normalization), Scale(ScaleFor(length, normalization)), Plan(nullptr) {
    if (N < 2 || N > static_cast<std::size_t>(INT32_MAX))
        throw std::invalid_argument("Fourier transform length out of range");
    // The planner needs arrays of the real size to look at; FFTW_ESTIMATE never touches their
    // contents and FFTW_UNALIGNED lets the plan run later on whatever arrays callers bring.
    std::unique_ptr<double, FftwFree> in(fftw_alloc_real(N));
    std::unique_ptr<fftw_complex, FftwFree> out(fftw_alloc_complex(N / 2 + 1));
    if (!in || !out)
        throw std::bad_alloc();
    {
        std::lock_guard lock(PlannerMutex());
        Plan = fftw_plan_dft_r2c_1d(static_cast<int>(N), in.get(), out.get(),
                                    FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_PRESERVE_INPUT);
    }
    if (!Plan)
        throw std::runtime_error("FFTW could not plan the transform");
}

FourierPlan::~FourierPlan() {
    std::lock_guard lock(PlannerMutex());
    fftw_destroy_plan(static_cast<fftw_plan>(Plan));
}

void FourierPlan::Forward(std::span<const double> input, std::span<std::complex<double>> output) const {
    if (input.size() < N || output.size() < N / 2 + 1)
        throw std::invalid_argument("Fourier transform arrays too short");
    // The plan preserves its input, so handing FFTW a non-const pointer is safe; std::complex<double>
    // has the layout of fftw_complex.
    fftw_execute_dft_r2c(static_cast<fftw_plan>(Plan), const_cast<double*>(input.data()),
                         reinterpret_cast<fftw_complex*>(output.data()));
    if (Scale != 1.0)
        for (std::size_t j = 0; j <= N / 2; ++j)
            output[j] *= Scale;
}

void FourierPlan::Magnitudes(std::span<const double> input, std::span<std::complex<double>> work,
                             std::span<double> magnitudes) const {
    if (magnitudes.size() < N / 2)
        throw std::invalid_argument("Fourier transform arrays too short");
    Forward(input, work);
    for (std::size_t j = 0; j < N / 2; ++j) {
        const double re = work[j].real();
        const double im = work[j].imag();
        magnitudes[j] = std::sqrt(re * re + im * im);
    }
    magnitudes[0] = 0.0;
}

} // namespace kelvaton
