#include "eq/SampleConversion.h"

#include "audio/PcmSamples.h"

#include <cstddef>
#include <cstring>

namespace kelvaton {

namespace {

// Adding and removing 1.5 * 2^52 rounds any |v| < 2^51 to an integer, ties to even (the default
// rounding mode), without a library call per sample.
constexpr double RoundingMagic = 6755399441055744.0;

using Vec2 = double __attribute__((vector_size(16)));

// out[i] = round(clamp(in[i] + offset, low, high)), and offset (the zero level) for a NaN. Written with
// GCC's vector extension because g++ -O2 does not vectorise the scalar form (it keeps the NaN test and
// the clamps as branches).
void ClampRound(const double* in, int n, double low, double high, double offset, double* out) {
    const Vec2 lo = {low, low}, hi = {high, high}, off = {offset, offset};
    const Vec2 magic = {RoundingMagic, RoundingMagic};
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        Vec2 y;
        std::memcpy(&y, in + i, sizeof y);
        y = y == y ? y + off : off;
        y = y < lo ? lo : y;
        y = y > hi ? hi : y;
        y = (y + magic) - magic;
        std::memcpy(out + i, &y, sizeof y);
    }
    for (; i < n; ++i) {
        double y = in[i];
        y = y == y ? y + offset : offset;
        y = y < low ? low : y;
        y = y > high ? high : y;
        out[i] = (y + RoundingMagic) - RoundingMagic;
    }
}

template <int Bytes>
void ReadWith(const std::uint8_t* data, int channels, int ch, std::int64_t first, int frames, double* out) {
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(channels) * Bytes;
    LoadPcmRun<Bytes>(data + (first * channels + ch) * Bytes, stride, static_cast<std::size_t>(frames), out,
                      PcmZero8);
}

template <int Bytes>
void WriteWith(const double* in, int channels, int ch, std::int64_t first, int frames, std::uint8_t* data) {
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(channels) * Bytes;
    std::uint8_t* p = data + (first * channels + ch) * Bytes;
    // Clamping and rounding run over a contiguous run of doubles, which the compiler vectorises;
    // only the scattered integer stores remain per sample.
    constexpr int Run = 256;
    constexpr double low = Bytes == 1 ? 0.0 : Bytes == 2 ? -32767.0 : Bytes == 3 ? -8388607.0 : -2147483647.0;
    constexpr double high = Bytes == 1 ? 255.0 : -low;
    constexpr double offset = Bytes == 1 ? double{PcmZero8} : 0.0;
    double rounded[Run];
    for (int done = 0; done < frames; done += Run) {
        const int n = frames - done < Run ? frames - done : Run;
        ClampRound(in + done, n, low, high, offset, rounded);
        for (int i = 0; i < n; ++i, p += stride) {
            StorePcm<Bytes>(p, static_cast<std::int32_t>(rounded[i]));
        }
    }
}

} // namespace

int FilterSampleBytes(int bitsPerSample) {
    if (bitsPerSample >= 1 && bitsPerSample <= 8)
        return 1;
    if (bitsPerSample >= 9 && bitsPerSample <= 16)
        return 2;
    if (bitsPerSample == 24)
        return 3;
    if (bitsPerSample == 32)
        return 4;
    return 0;
}

SampleLimits FilterSampleLimits(int bytesPerSample) {
    switch (bytesPerSample) {
    case 1:
        return {-double{PcmZero8}, 255.0 - double{PcmZero8}};
    case 2:
        return {-32767.0, 32767.0};
    case 3:
        return {-8388607.0, 8388607.0};
    case 4:
        return {-2147483647.0, 2147483647.0};
    default:
        return {};
    }
}

void ReadChannelSamples(const std::uint8_t* data, int bytesPerSample, int channels, int ch,
                        std::int64_t first, int frames, double* out) {
    WithPcmWidth(static_cast<unsigned>(bytesPerSample), [&](auto width) {
        ReadWith<decltype(width)::value>(data, channels, ch, first, frames, out);
    });
}

void WriteChannelSamples(const double* in, int bytesPerSample, int channels, int ch, std::int64_t first,
                         int frames, std::uint8_t* data) {
    WithPcmWidth(static_cast<unsigned>(bytesPerSample), [&](auto width) {
        WriteWith<decltype(width)::value>(in, channels, ch, first, frames, data);
    });
}

} // namespace kelvaton
