#pragma once
// The one writer of PCM WAV files for tests: the 44-byte header and the samples, computed from a
// function of frame and channel.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>

namespace kelvaton::test {

// Appends v as `bytes` little-endian bytes.
inline void PutLe(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The 16 bytes of a "fmt " chunk's body; align is the bytes of one frame.
inline std::string WavFmtBody(int formatTag, int channels, std::uint32_t rate, int align, int bits) {
    std::string f;
    PutLe(f, static_cast<std::uint64_t>(formatTag), 2);
    PutLe(f, static_cast<std::uint64_t>(channels), 2);
    PutLe(f, rate, 4);
    PutLe(f, static_cast<std::uint64_t>(rate) * static_cast<std::uint64_t>(align), 4);
    PutLe(f, static_cast<std::uint64_t>(align), 2);
    PutLe(f, static_cast<std::uint64_t>(bits), 2);
    return f;
}

// The 44-byte header of a PCM WAV file (format tag 1) with a data chunk of dataBytes.
inline std::string WavHeader(std::uint32_t rate, int channels, int bits, std::uint64_t dataBytes,
                             int formatTag = 1) {
    std::string h = "RIFF";
    PutLe(h, 36 + dataBytes, 4);
    h += "WAVEfmt ";
    PutLe(h, 16, 4);
    h += WavFmtBody(formatTag, channels, rate, channels * ((bits + 7) / 8), bits);
    h += "data";
    PutLe(h, dataBytes, 4);
    return h;
}

// The integer a test file holds for a value v in [-1, 1]: 8-bit unsigned around 128, others signed.
inline std::int32_t SampleValue(double v, unsigned bits) {
    const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1.0;
    const auto s = static_cast<std::int32_t>(std::lround(std::clamp(v, -1.0, 1.0) * full));
    return bits == 8 ? s + 128 : s;
}

// Writes a PCM WAV file, making its folder if need be; value(frame, channel) gives each sample in
// [-1, 1].
inline void WriteWav(const std::filesystem::path& path, unsigned rate, unsigned channels, unsigned bits,
                     std::size_t frames, const std::function<double(std::size_t, unsigned)>& value) {
    const unsigned bytesPerSample = bits / 8;
    std::string out = WavHeader(rate, static_cast<int>(channels), static_cast<int>(bits),
                                std::uint64_t{frames} * channels * bytesPerSample);
    for (std::size_t f = 0; f < frames; ++f)
        for (unsigned c = 0; c < channels; ++c)
            PutLe(out, static_cast<std::uint32_t>(SampleValue(value(f, c), bits)),
                  static_cast<int>(bytesPerSample));
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

inline std::function<double(std::size_t, unsigned)> Sine(double frequency, double amplitude, unsigned rate) {
    return [=](std::size_t frame, unsigned) {
        return amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(frame) / rate);
    };
}

} // namespace kelvaton::test
