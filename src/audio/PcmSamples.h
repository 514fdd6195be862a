#pragma once
// Interleaved little-endian PCM samples: the one reader and writer of stored sample values for every
// width the stream carries. The block operations, the equalizer and the meters all go through here.
//
//   1 byte : unsigned 0 .. 255; the stream's zero level is 127 (PcmZero8)
//   2 bytes: signed 16-bit
//   3 bytes: signed 24-bit, sign-extended from bit 23
//   4 bytes: signed 32-bit
//
// LoadPcm gives the stored integer (8-bit as 0 .. 255); StorePcm keeps the low bytes of its value, so
// a caller that must not wrap clamps first. The run readers give values in the stream's own scale
// with an 8-bit zero level of the caller's choice subtracted. Everything is inline, since the calls
// sit in per-sample loops.
//
// Pure functions on caller memory; any thread.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kelvaton {

// The 8-bit zero level of the stream (not 128).
inline constexpr int PcmZero8 = 127;

// Bytes per sample that LoadPcm and StorePcm know.
constexpr bool IsPcmSampleBytes(unsigned bytes) {
    return bytes >= 1 && bytes <= 4;
}

template <int Bytes> inline std::int32_t LoadPcm(const std::uint8_t* p) {
    static_assert(Bytes >= 1 && Bytes <= 4);
    std::uint32_t u = 0;
    for (int b = 0; b < Bytes; ++b)
        u |= std::uint32_t{p[b]} << (8 * b);
    if constexpr (Bytes == 1)
        return static_cast<std::int32_t>(u);
    else // move the sign bit to bit 31, then shift back arithmetically: sign extension in one place
        return static_cast<std::int32_t>(u << (32 - 8 * Bytes)) >> (32 - 8 * Bytes);
}

// Stores the low Bytes bytes of v.
template <int Bytes> inline void StorePcm(std::uint8_t* p, std::int64_t v) {
    static_assert(Bytes >= 1 && Bytes <= 4);
    const auto u = static_cast<std::uint32_t>(v);
    if constexpr (std::endian::native == std::endian::little && (Bytes == 2 || Bytes == 4)) {
        // One store instead of byte stores, which the compiler does not always merge.
        const auto w = static_cast<std::conditional_t<Bytes == 2, std::uint16_t, std::uint32_t>>(u);
        std::memcpy(p, &w, Bytes);
    } else {
        for (int b = 0; b < Bytes; ++b)
            p[b] = static_cast<std::uint8_t>(u >> (8 * b));
    }
}

// Calls f(std::integral_constant<int, B>{}) for the stored width B = bytes (1 to 4), where the
// width is known only at run time; false, calling nothing, for any other width.
template <typename F> inline bool WithPcmWidth(unsigned bytes, F&& f) {
    switch (bytes) {
    case 1:
        f(std::integral_constant<int, 1>{});
        return true;
    case 2:
        f(std::integral_constant<int, 2>{});
        return true;
    case 3:
        f(std::integral_constant<int, 3>{});
        return true;
    case 4:
        f(std::integral_constant<int, 4>{});
        return true;
    default:
        return false;
    }
}

// LoadPcm with the width known only at run time: 0 for a width LoadPcm does not know.
inline std::int32_t LoadPcm(const std::uint8_t* p, unsigned bytes) {
    std::int32_t v = 0;
    WithPcmWidth(bytes, [&](auto width) { v = LoadPcm<decltype(width)::value>(p); });
    return v;
}

// Stores the low `bytes` bytes of v, little-endian, whatever the width.
inline void StorePcm(std::uint8_t* p, unsigned bytes, std::int64_t v) {
    if (WithPcmWidth(bytes, [&](auto width) { StorePcm<decltype(width)::value>(p, v); }))
        return;
    const auto u = static_cast<std::uint64_t>(v);
    for (unsigned i = 0; i < bytes && i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// out[i] = the sample at p + i * stride as T, minus zero8 when the samples are 8-bit.
template <int Bytes, typename T>
inline void LoadPcmRun(const std::uint8_t* p, std::ptrdiff_t stride, std::size_t count, T* out, int zero8) {
    for (std::size_t i = 0; i < count; ++i, p += stride) {
        if constexpr (Bytes == 1)
            out[i] = static_cast<T>(LoadPcm<1>(p) - zero8);
        else
            out[i] = static_cast<T>(LoadPcm<Bytes>(p));
    }
}

// The same with the width known only at run time; false, writing nothing, for a width LoadPcm does
// not know.
template <typename T>
inline bool LoadPcmRun(const std::uint8_t* p, unsigned bytes, std::ptrdiff_t stride, std::size_t count,
                       T* out, int zero8) {
    return WithPcmWidth(
        bytes, [&](auto width) { LoadPcmRun<decltype(width)::value>(p, stride, count, out, zero8); });
}

} // namespace kelvaton
