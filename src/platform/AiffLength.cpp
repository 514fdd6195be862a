#include "platform/LengthReaders.h"

#include <algorithm>
#include <array>

namespace kelvaton::length {

namespace {

// The 80-bit extended float of the COMM chunk as a whole rate; nullopt below 1 Hz or at 2^32 Hz
// and above. A fraction of a hertz is cut off.
std::optional<std::uint32_t> ExtendedRate(const unsigned char* p) {
    const int exponent = (Be16(p) & 0x7FFF) - 16383;
    const std::uint64_t mantissa = Be64(p + 2);
    if ((p[0] & 0x80) || exponent < 0 || exponent > 31)
        return std::nullopt;
    const auto rate = static_cast<std::uint32_t>(mantissa >> (63 - exponent));
    if (rate == 0)
        return std::nullopt;
    return rate;
}

// The bytes one sample takes in the SSND chunk for an AIFC compression type whose frames have a
// fixed size; 0 for the compressed ones.
std::uint32_t SampleBytes(const unsigned char* type, std::uint16_t bits) {
    const auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
    if (is("NONE") || is("twos") || is("sowt") || is("raw "))
        return (bits + 7u) / 8u;
    if (is("fl32") || is("FL32") || is("in32"))
        return 4;
    if (is("fl64") || is("FL64"))
        return 8;
    if (is("in24"))
        return 3;
    return 0;
}

} // namespace

// "FORM" … "AIFF"/"AIFC", then chunks: COMM gives the frames and the rate, SSND holds them. The
// decoder plays what SSND really holds, so a file cut short counts only its whole frames there.
std::optional<std::uint64_t> AiffLengthMs(const Bytes& file) {
    unsigned char form[12];
    if (!file.ReadAt(0, form, sizeof form) || std::memcmp(form, "FORM", 4) != 0)
        return std::nullopt;
    const bool compressedKind = std::memcmp(form + 8, "AIFC", 4) == 0;
    if (!compressedKind && std::memcmp(form + 8, "AIFF", 4) != 0)
        return std::nullopt;
    const std::uint64_t size = file.Size();
    std::uint64_t frames = 0, frameBytes = 0, soundBytes = 0;
    std::uint32_t rate = 0;
    bool haveComm = false, haveSound = false;
    std::uint64_t pos = 12;
    // A sane file has a handful of chunks; the bound keeps a damaged one from costing much.
    for (int chunk = 0; chunk < 4096 && pos + 8 <= size && !(haveComm && haveSound); ++chunk) {
        unsigned char head[8];
        if (!file.ReadAt(pos, head, 8))
            return std::nullopt;
        const std::uint64_t length = Be32(head + 4);
        const std::uint64_t body = pos + 8;
        if (std::memcmp(head, "COMM", 4) == 0) {
            unsigned char comm[22];
            const std::size_t want = compressedKind ? 22 : 18;
            if (length < want || !file.ReadAt(body, comm, want))
                return std::nullopt;
            const std::uint16_t channels = Be16(comm);
            frames = Be32(comm + 2);
            const std::uint16_t bits = Be16(comm + 6);
            const auto r = ExtendedRate(comm + 8);
            const std::uint32_t sample = compressedKind ? SampleBytes(comm + 18, bits) : (bits + 7u) / 8u;
            if (channels == 0 || bits == 0 || !r || sample == 0)
                return std::nullopt;
            rate = *r;
            frameBytes = std::uint64_t{channels} * sample;
            haveComm = true;
        } else if (std::memcmp(head, "SSND", 4) == 0) {
            unsigned char ssnd[8];
            if (length < 8 || !file.ReadAt(body, ssnd, 8))
                return std::nullopt;
            const std::uint64_t offset = Be32(ssnd);
            const std::uint64_t end = std::min(body + length, size);
            const std::uint64_t data = body + 8 + offset;
            soundBytes = data < end ? end - data : 0;
            haveSound = true;
        }
        pos = body + length + (length & 1u); // chunks are padded to even sizes
    }
    if (!haveComm || !haveSound)
        return std::nullopt;
    return FramesToMs(std::min(frames, soundBytes / frameBytes), rate);
}

} // namespace kelvaton::length
