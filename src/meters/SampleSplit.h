#pragma once
// Reading one channel out of interleaved little-endian PCM frames into numbers, without scaling:
// the values stay in the stream's integer sample scale (the samples are read by audio/PcmSamples.h).
//
//   8 bits:  the unsigned byte minus zero8 (the meters use 0, the splitters 127, the 8-bit zero)
//   16 bits: signed 16-bit
//   24 bits: signed 24-bit, sign-extended from the top bit of the third byte
//   32 bits: signed 32-bit

#include "audio/PcmSamples.h"

#include <cstddef>
#include <cstdint>

namespace kelvaton {

inline bool IsSplittableWidth(unsigned width) {
    return width == 8 || width == 16 || width == 24 || width == 32;
}

// Converts count samples of channel `channel` starting at frame firstFrame of data (frames
// blockAlign bytes apart, the channel's sample at byte channel * width / 8 of its frame) into out.
// Returns false, writing nothing, for a width other than 8, 16, 24 or 32. The caller guarantees that
// the frames exist. Pure function: any thread.
template <typename T>
bool ExtractChannel(const std::uint8_t* data, unsigned width, std::size_t blockAlign, unsigned channel,
                    std::size_t firstFrame, std::size_t count, T* out, int zero8) {
    if (!IsSplittableWidth(width))
        return false;
    const std::uint8_t* p = data + firstFrame * blockAlign + static_cast<std::size_t>(channel) * (width / 8);
    LoadPcmRun(p, width / 8, static_cast<std::ptrdiff_t>(blockAlign), count, out, zero8);
    return true;
}

} // namespace kelvaton
