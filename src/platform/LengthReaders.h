#pragma once
// What the header readers of MediaLength share: random access to a file's bytes (in memory or on
// disk), byte-order helpers and the checked conversion of a frame count to milliseconds.
//
// Threads: a Bytes object is used by one thread at a time; the functions are pure.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace kelvaton::length {

// Random access to the file's bytes; ReadAt is all or nothing.
class Bytes {
public:
    virtual ~Bytes() = default;
    virtual std::uint64_t Size() const = 0;
    virtual bool ReadAt(std::uint64_t pos, void* dst, std::size_t n) const = 0;
};

class MemoryBytes : public Bytes {
public:
    explicit MemoryBytes(std::string_view data) : Data(data) {}
    std::uint64_t Size() const override { return Data.size(); }
    bool ReadAt(std::uint64_t pos, void* dst, std::size_t n) const override {
        if (pos > Data.size() || n > Data.size() - pos)
            return false;
        std::memcpy(dst, Data.data() + pos, n);
        return true;
    }

private:
    std::string_view Data;
};

inline std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
inline std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint64_t Le64(const unsigned char* p) {
    return std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32;
}
inline std::uint32_t Be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}
inline std::uint16_t Be16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint64_t Be64(const unsigned char* p) {
    return std::uint64_t{Be32(p)} << 32 | Be32(p + 4);
}

// The longest length a header may claim: what the media control interface can report at all (an
// unsigned 32-bit count of ms, 49 days). A header claiming more is damaged.
constexpr std::uint64_t LongestMs = 0xFFFFFFFFu;

// frames / rate in whole ms, cut off as the decoder's own count would be; nullopt for a zero rate
// or a length beyond LongestMs.
inline std::optional<std::uint64_t> FramesToMs(std::uint64_t frames, std::uint64_t rate) {
    std::uint64_t scaled = 0;
    if (rate == 0 || __builtin_mul_overflow(frames, std::uint64_t{1000}, &scaled))
        return std::nullopt;
    const std::uint64_t ms = scaled / rate;
    if (ms > LongestMs)
        return std::nullopt;
    return ms;
}

// STREAMINFO's rate and total frames (0: not known) from its 34-byte body; nullopt for a zero rate.
struct FlacStreamInfo {
    std::uint32_t Rate = 0;
    std::uint64_t Frames = 0;
};
inline std::optional<FlacStreamInfo> ReadStreamInfo(const unsigned char* body) {
    const std::uint64_t bits = Be64(body + 10); // rate 20, channels 3, bits 5, total frames 36
    FlacStreamInfo info{static_cast<std::uint32_t>(bits >> 44), bits & 0xFFFFFFFFFull};
    if (info.Rate == 0)
        return std::nullopt;
    return info;
}

// Position of what follows an ID3v2 tag at the start (0 without a tag), or nullopt when the
// tag's size is not a clean synch-safe number (such files are left to the discoverer).
inline std::optional<std::uint64_t> AfterId3v2(const Bytes& file) {
    unsigned char h[10];
    if (!file.ReadAt(0, h, 10))
        return std::nullopt;
    if (std::memcmp(h, "ID3", 3) != 0)
        return 0;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80)
        return std::nullopt;
    const std::uint64_t body =
        std::uint64_t{h[6]} << 21 | std::uint64_t{h[7]} << 14 | std::uint64_t{h[8]} << 7 | h[9];
    const bool footer = h[3] >= 4 && (h[5] & 0x10);
    return 10 + body + (footer ? 10 : 0);
}

// The readers of the other formats, each nullopt when its headers do not give the length exactly.
std::optional<std::uint64_t> FlacLengthMs(const Bytes& file);    // FLAC (an ID3v2 tag first allowed)
std::optional<std::uint64_t> OggLengthMs(const Bytes& file);     // Ogg Vorbis, Opus and FLAC
std::optional<std::uint64_t> Mp4LengthMs(const Bytes& file);     // MP4/M4A, the first sound track
std::optional<std::uint64_t> WavPackLengthMs(const Bytes& file); // WavPack
std::optional<std::uint64_t> AiffLengthMs(const Bytes& file);    // AIFF and uncompressed AIFC

} // namespace kelvaton::length
