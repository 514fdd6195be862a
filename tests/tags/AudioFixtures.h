#pragma once
// Real audio files for tests: PCM WAV (tests/support/WavWriter.h), MP3 encoded from it by the lame
// program.

#include "GstLaunch.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

// A VBR MP3 without a Xing/Info header (lame -V 2 -t) whose bit rate really changes: a quiet tone for
// the first half, loud noise for the second.
inline void MakeHeaderlessVbrMp3(const std::string& path, std::uint32_t rate, std::uint64_t frames) {
    const std::string wav = path + ".src.wav";
    std::uint32_t seed = 1;
    WriteWav(wav, rate, 2, 16, static_cast<std::size_t>(frames),
             [&seed, rate, frames](std::size_t i, unsigned) {
                 if (i < frames / 2)
                     return 0.2 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / rate);
                 seed = seed * 1664525u + 1013904223u;
                 return (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) * 1.2;
             });
    const std::string command = "lame --quiet -V 2 -t '" + wav + "' '" + path + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("lame failed: " + command);
    std::filesystem::remove(wav);
}

// The length in ms of what GStreamer's decoder puts out for a stereo file of the given rate: the
// decoded frames, counted.
inline std::uint64_t DecodedLengthMs(const std::string& path, std::uint32_t rate) {
    const std::string raw = path + ".decoded.raw";
    const std::string command = "gst-launch-1.0 -q filesrc location='" + path +
                                "' ! decodebin ! audioconvert ! audio/x-raw,format=S16LE,channels=2 ! "
                                "filesink location='" +
                                raw + "'";
    if (RunGstLaunch(command) != 0)
        throw std::runtime_error("decoding failed: " + command);
    const std::uint64_t frames = std::filesystem::file_size(raw) / 4;
    std::filesystem::remove(raw);
    return frames * 1000 / rate;
}

} // namespace kelvaton::test
