#pragma once
// Reading a raw recording (parec --raw: 16-bit little-endian stereo) from a pipe, in whole frames.
// Shared by the tests' monitor recorder and the benchmarks' monitor taps.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kelvaton::test {

// Reads fd until it ends, in reads of up to readBytes, and hands on the whole frames of each read:
// onFrames(samples, frames), the samples interleaved left, right. A frame cut by a read waits for
// the next one.
inline void ReadStereoFrames(int fd, const std::function<void(const std::int16_t*, std::size_t)>& onFrames,
                             std::size_t readBytes = 4096) {
    std::vector<char> buffer(readBytes);
    std::vector<char> carry;
    std::vector<std::int16_t> samples;
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            return;
        carry.insert(carry.end(), buffer.begin(), buffer.begin() + n);
        const std::size_t frames = carry.size() / 4;
        samples.resize(frames * 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(carry[2 * i]) |
                                                   (static_cast<std::uint8_t>(carry[2 * i + 1]) << 8));
        carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(frames * 4));
        onFrames(samples.data(), frames);
    }
}

} // namespace kelvaton::test
