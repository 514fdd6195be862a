#include "audio/ALFillKeeper.h"

#include <algorithm>
#include <cmath>

namespace kelvaton {

std::uint32_t TALFillKeeper::FramesToAdd(Clock::time_point now, std::int64_t queuedFrames) {
    if (!Started) {
        // The level right after a start says nothing yet: the first window only watches.
        Started = true;
        WindowStart = now;
        Trough = std::numeric_limits<std::int64_t>::max();
        Full = std::numeric_limits<std::int64_t>::min();
        Stretch = 0;
        First = true;
    } else if (now - WindowStart >= Window) {
        if (!First)
            Full = std::max(Full, std::min(Trough, MaxFrames));
        First = false;
        Stretch = Full != std::numeric_limits<std::int64_t>::min() && Trough < Full - Margin ? 1 : 0;
        WindowStart = now;
        Trough = std::numeric_limits<std::int64_t>::max();
    }
    Trough = std::min(Trough, queuedFrames);
    Added += Stretch;
    return Stretch;
}

TALAudioBuffer StretchBlock(const TALAudioBuffer& block, std::uint32_t frames) {
    const std::uint32_t from = block.SampleCount();
    TALAudioBuffer out(block.Record(), frames);
    const std::uint32_t channels = block.Channels();
    // 24-bit samples are read as their unsigned 3-byte value: sign-extended here so that the
    // interpolation runs on the signed value.
    const bool threeBytes = block.ContainerBits() == 24;
    auto read = [&](std::uint32_t index, std::uint32_t channel) {
        std::int64_t v = block.ReadSample(index, channel);
        if (threeBytes && v >= 0x800000)
            v -= 0x1000000;
        return static_cast<double>(v);
    };
    // Output frame i takes the input at i * (from - 1) / (frames - 1).
    const double step = static_cast<double>(from - 1) / static_cast<double>(frames - 1);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double at = i * step;
        const auto left = std::min(static_cast<std::uint32_t>(at), from - 1);
        const std::uint32_t right = std::min(left + 1, from - 1);
        const double weight = at - left;
        for (std::uint32_t c = 0; c < channels; ++c) {
            const double a = read(left, c);
            const double b = read(right, c);
            out.WriteSample(i, c, static_cast<std::int64_t>(std::lround(a + (b - a) * weight)));
        }
    }
    return out;
}

} // namespace kelvaton
