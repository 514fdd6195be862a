#pragma once
// The 40-byte extensible wave-format record every stream announcement and every block carries.
//
// Layout (little-endian, no padding): format tag (always 0xFFFE), channel count, sample rate, bytes
// per second, block align, container bits per sample, extension size (always 22), valid bits per
// sample, channel mask, sub-format GUID (always PCM). The struct is the record byte for byte on the
// little-endian machines we build for, so it is stored and copied as is.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace kelvaton {

static_assert(std::endian::native == std::endian::little, "the format record is stored in host order");

struct FormatRecord {
    static constexpr std::uint16_t ExtensibleTag = 0xFFFE;
    static constexpr std::uint16_t ExtensionSize = 22;
    // {00000001-0000-0010-8000-00AA00389B71} in its stored byte order.
    static constexpr std::array<std::uint8_t, 16> PcmSubFormat = {
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

    std::uint16_t FormatTag = ExtensibleTag;
    std::uint16_t Channels = 0;
    std::uint32_t SamplesPerSec = 0;
    std::uint32_t AvgBytesPerSec = 0;
    std::uint16_t BlockAlign = 0;
    std::uint16_t BitsPerSample = 0; // container bits
    std::uint16_t CbSize = ExtensionSize;
    std::uint16_t ValidBitsPerSample = 0;
    std::uint32_t ChannelMask = 0;
    std::array<std::uint8_t, 16> SubFormat = PcmSubFormat;

    bool operator==(const FormatRecord&) const = default;
};

static_assert(sizeof(FormatRecord) == 40);
static_assert(offsetof(FormatRecord, SamplesPerSec) == 4);
static_assert(offsetof(FormatRecord, BlockAlign) == 12);
static_assert(offsetof(FormatRecord, CbSize) == 16);
static_assert(offsetof(FormatRecord, ChannelMask) == 20);
static_assert(offsetof(FormatRecord, SubFormat) == 24);

// Container bits for valid bits: rounded up to the next multiple of 8.
constexpr std::uint32_t ContainerBitsFor(std::uint32_t validBits) {
    return (validBits + 7) / 8 * 8;
}

// Builds the record the way TALAudioFormat does: channels and valid bits as given (callers clamp),
// container bits, block align and bytes per second derived.
FormatRecord MakeFormatRecord(std::uint32_t sampleRate, std::uint32_t channelMask, std::uint32_t channels,
                              std::uint32_t validBits);

} // namespace kelvaton
