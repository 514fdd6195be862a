#include "eq/SampleConversion.h"

#include <cstddef>

namespace kelvaton {

namespace {

// Adding and removing 1.5 * 2^52 rounds any |v| < 2^51 to an integer, ties to even (the default
// rounding mode), without a library call per sample.
constexpr double RoundingMagic = 6755399441055744.0;

inline double ClampRound(double y, double low, double high) {
    if (y != y)
        y = 0.0;
    y = y < low ? low : y;
    y = y > high ? high : y;
    return (y + RoundingMagic) - RoundingMagic;
}

template <int Bytes> inline double Load(const std::uint8_t* p) {
    if constexpr (Bytes == 1) {
        return static_cast<double>(static_cast<int>(p[0]) - 127);
    } else if constexpr (Bytes == 2) {
        const auto u = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
        return static_cast<double>(static_cast<std::int16_t>(u));
    } else if constexpr (Bytes == 3) {
        const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                (static_cast<std::uint32_t>(p[2]) << 16);
        const std::int32_t v = static_cast<std::int32_t>(u << 8) >> 8; // sign-extend bit 23
        return static_cast<double>(v);
    } else {
        const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                (static_cast<std::uint32_t>(p[2]) << 16) |
                                (static_cast<std::uint32_t>(p[3]) << 24);
        return static_cast<double>(static_cast<std::int32_t>(u));
    }
}

template <int Bytes> inline void Store(double y, std::uint8_t* p) {
    if constexpr (Bytes == 1) {
        p[0] = y != y ? 127 : static_cast<std::uint8_t>(ClampRound(y + 127.0, 0.0, 255.0));
    } else {
        constexpr double limit = Bytes == 2 ? 32767.0 : Bytes == 3 ? 8388607.0 : 2147483647.0;
        const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(ClampRound(y, -limit, limit)));
        for (int b = 0; b < Bytes; ++b)
            p[b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
}

template <int Bytes>
void ReadWith(const std::uint8_t* data, int channels, int ch, std::int64_t first, int frames, double* out) {
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(channels) * Bytes;
    const std::uint8_t* p = data + (first * channels + ch) * Bytes;
    for (int i = 0; i < frames; ++i, p += stride)
        out[i] = Load<Bytes>(p);
}

template <int Bytes>
void WriteWith(const double* in, int channels, int ch, std::int64_t first, int frames, std::uint8_t* data) {
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(channels) * Bytes;
    std::uint8_t* p = data + (first * channels + ch) * Bytes;
    for (int i = 0; i < frames; ++i, p += stride)
        Store<Bytes>(in[i], p);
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

void ReadChannelSamples(const std::uint8_t* data, int bytesPerSample, int channels, int ch,
                        std::int64_t first, int frames, double* out) {
    switch (bytesPerSample) {
    case 1:
        return ReadWith<1>(data, channels, ch, first, frames, out);
    case 2:
        return ReadWith<2>(data, channels, ch, first, frames, out);
    case 3:
        return ReadWith<3>(data, channels, ch, first, frames, out);
    case 4:
        return ReadWith<4>(data, channels, ch, first, frames, out);
    default:
        return;
    }
}

void WriteChannelSamples(const double* in, int bytesPerSample, int channels, int ch, std::int64_t first,
                         int frames, std::uint8_t* data) {
    switch (bytesPerSample) {
    case 1:
        return WriteWith<1>(in, channels, ch, first, frames, data);
    case 2:
        return WriteWith<2>(in, channels, ch, first, frames, data);
    case 3:
        return WriteWith<3>(in, channels, ch, first, frames, data);
    case 4:
        return WriteWith<4>(in, channels, ch, first, frames, data);
    default:
        return;
    }
}

} // namespace kelvaton
