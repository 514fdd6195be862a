#pragma once
// Real audio files for tests: PCM WAV (tests/support/WavWriter.h), MP3 encoded from it by the lame
// program.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "WavWriter.h"
#include "tags/TagBytes.h"

namespace kelvaton::test {

// A quiet 440 Hz sine, 16-bit.
inline void WriteWav16(const std::string& path, std::uint32_t rate, int channels, std::uint64_t frames) {
    WriteWav(path, rate, static_cast<unsigned>(channels), 16, static_cast<std::size_t>(frames),
             Sine(440.0, 8000.0 / 32767.0, rate));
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

} // namespace kelvaton::test
