#pragma once
// Real audio files for tests: PCM WAV written here, MP3 encoded from it by the lame program.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tags/TagBytes.h"

namespace kelvaton::fixtures {

inline void PutLe(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The 44-byte header of a PCM WAV file (format tag 1) with a data chunk of dataBytes.
inline std::string WavHeader(std::uint32_t rate, int channels, int bits, std::uint64_t dataBytes,
                             int formatTag = 1) {
    const int align = channels * ((bits + 7) / 8);
    std::string h = "RIFF";
    PutLe(h, 36 + dataBytes, 4);
    h += "WAVEfmt ";
    PutLe(h, 16, 4);
    PutLe(h, static_cast<std::uint64_t>(formatTag), 2);
    PutLe(h, static_cast<std::uint64_t>(channels), 2);
    PutLe(h, rate, 4);
    PutLe(h, static_cast<std::uint64_t>(rate) * static_cast<std::uint64_t>(align), 4);
    PutLe(h, static_cast<std::uint64_t>(align), 2);
    PutLe(h, static_cast<std::uint64_t>(bits), 2);
    h += "data";
    PutLe(h, dataBytes, 4);
    return h;
}

// Samples of a quiet 440 Hz sine, 16-bit.
inline std::string SineSamples16(std::uint32_t rate, int channels, std::uint64_t frames) {
    std::string data;
    data.reserve(static_cast<std::size_t>(frames) * 2 * static_cast<std::size_t>(channels));
    for (std::uint64_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / rate));
        for (int c = 0; c < channels; ++c)
            PutLe(data, static_cast<std::uint16_t>(v), 2);
    }
    return data;
}

inline void WriteWav16(const std::string& path, std::uint32_t rate, int channels, std::uint64_t frames) {
    WriteBytes(path, WavHeader(rate, channels, 16, frames * 2 * static_cast<std::uint64_t>(channels)) +
                         SineSamples16(rate, channels, frames));
}

// Encodes a 16-bit WAV of the given frames with lame; options such as "-b 128" or "-V 4".
inline void MakeMp3(const std::string& path, std::uint32_t rate, int channels, std::uint64_t frames,
                    const std::string& options) {
    const std::string wav = path + ".src.wav";
    WriteWav16(wav, rate, channels, frames);
    const std::string command = "lame --quiet " + options + " '" + wav + "' '" + path + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("lame failed: " + command);
    std::filesystem::remove(wav);
}

} // namespace kelvaton::fixtures
