#pragma once
// Real audio files of the formats GStreamer encodes, made by gst-launch-1.0 from a WAV of a sine of
// a given number of frames, and the frames GStreamer's own decoders put out for a file.

#include "GstLaunch.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "WavWriter.h"

namespace kelvaton::test {

// Encodes frames of a 16-bit sine through encoder, a gst-launch chain such as "flacenc" or
// "vorbisenc ! oggmux", into path. The sine goes in as a WAV file, which the parser hands on in
// small chunks as a real source would (one buffer of a minute makes vorbisenc crash).
inline void EncodeWithGst(const std::string& path, std::uint32_t rate, int channels, std::uint64_t frames,
                          const std::string& encoder) {
    const std::string wav = path + ".source.wav";
    WriteWav(wav, rate, static_cast<unsigned>(channels), 16, static_cast<std::size_t>(frames),
             Sine(330.0, 0.3, rate));
    const std::string command = "gst-launch-1.0 -q filesrc location='" + wav +
                                "' ! wavparse ! audioconvert ! " + encoder + " ! filesink location='" + path +
                                "'";
    const bool encoded = RunGstLaunch(command) == 0;
    std::filesystem::remove(wav);
    if (!encoded)
        throw std::runtime_error("encoding failed: " + command);
}

// The frames GStreamer's decoder gives for the file at its own rate, which must be rate (there is
// no resampler in the chain: another rate fails).
inline std::uint64_t DecodedFrames(const std::string& path, std::uint32_t rate) {
    const std::string raw = path + ".decoded.raw";
    const std::string command =
        "gst-launch-1.0 -q filesrc location='" + path +
        "' ! decodebin ! audioconvert ! audio/x-raw,format=S16LE,channels=1,rate=" + std::to_string(rate) +
        " ! filesink location='" + raw + "'";
    if (RunGstLaunch(command) != 0)
        throw std::runtime_error("decoding failed: " + command);
    const std::uint64_t frames = std::filesystem::file_size(raw) / 2;
    std::filesystem::remove(raw);
    return frames;
}

} // namespace kelvaton::test
