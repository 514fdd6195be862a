#include "platform/LengthReaders.h"

namespace kelvaton::length {

// "fLaC", then the metadata blocks, STREAMINFO always first: its total frame count over its rate
// is the decoder's output exactly. A total of 0 means the encoder did not know it (a stream).
std::optional<std::uint64_t> FlacLengthMs(const Bytes& file) {
    const auto start = AfterId3v2(file);
    unsigned char head[8 + 34];
    if (!start || !file.ReadAt(*start, head, sizeof head) || std::memcmp(head, "fLaC", 4) != 0)
        return std::nullopt;
    const std::uint32_t type = head[4] & 0x7Fu;
    const std::uint32_t length = std::uint32_t{head[5]} << 16 | std::uint32_t{head[6]} << 8 | head[7];
    if (type != 0 || length < 34)
        return std::nullopt;
    const auto info = ReadStreamInfo(head + 8);
    if (!info || info->Frames == 0)
        return std::nullopt;
    return FramesToMs(info->Frames, info->Rate);
}

} // namespace kelvaton::length
