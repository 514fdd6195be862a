/*
 * Derives the size fields of a format record from its arguments and leaves tag, extension size and
 * sub-format at their defaults.
 */
#include "audio/FormatRecord.h"

namespace kelvaton {

FormatRecord MakeFormatRecord(std::uint32_t sampleRate, std::uint32_t channelMask, std::uint32_t channels,
                              std::uint32_t validBits) {
    FormatRecord r;
    const std::uint32_t container = ContainerBitsFor(validBits);
    r.Channels = static_cast<std::uint16_t>(channels);
    r.SamplesPerSec = sampleRate;
    // With 2 channels, 20 valid bits and 48000 Hz, the container is 24, giving 6 here and 288000
    // below.
    r.BlockAlign = static_cast<std::uint16_t>(channels * container / 8);
    r.AvgBytesPerSec = r.BlockAlign * sampleRate;
    r.BitsPerSample = static_cast<std::uint16_t>(container);
    r.ValidBitsPerSample = static_cast<std::uint16_t>(validBits);
    r.ChannelMask = channelMask;
    return r;
}

} // namespace kelvaton
