#include "platform/LengthReaders.h"

#include <array>

namespace kelvaton::length {

// Every WavPack block starts with a 32-byte header that repeats the file's total frame count (40
// bits: a low word and, since version 5, a high byte) and names the rate by an index into a fixed
// table. The first block at the start of the file is enough.
std::optional<std::uint64_t> WavPackLengthMs(const Bytes& file) {
    unsigned char h[32];
    if (!file.ReadAt(0, h, sizeof h) || std::memcmp(h, "wvpk", 4) != 0)
        return std::nullopt;
    const std::uint16_t version = Le16(h + 8);
    if (version < 0x402 || version > 0x410)
        return std::nullopt;
    const std::uint32_t low = Le32(h + 12);
    if (low == 0xFFFFFFFFu)
        return std::nullopt; // written as a stream: the total is not known
    const std::uint64_t frames = std::uint64_t{h[11]} << 32 | low;
    const std::uint32_t flags = Le32(h + 24);
    constexpr std::uint32_t Dsd = 0x80000000u; // DSD audio: the frames are no PCM frames
    if (flags & Dsd)
        return std::nullopt;
    static constexpr std::array<std::uint32_t, 15> Rates{6000,  8000,  9600,  11025, 12000,
                                                         16000, 22050, 24000, 32000, 44100,
                                                         48000, 64000, 88200, 96000, 192000};
    const std::uint32_t index = (flags >> 23) & 0xFu;
    if (index >= Rates.size() || frames == 0)
        return std::nullopt; // 15: a rate of its own, noted in a metadata block
    return FramesToMs(frames, Rates[index]);
}

} // namespace kelvaton::length
