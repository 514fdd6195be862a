#include "platform/MediaLength.h"

#include "platform/GstSupport.h"
#include "platform/LengthReaders.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

namespace kelvaton {

namespace {

using namespace length;

class FileBytes : public Bytes {
public:
    // Only a regular file is read, and opening it never blocks (a named pipe cannot hang us).
    explicit FileBytes(const std::string& path) : File(path) {}

    bool Open() const { return File.IsOpen(); }
    std::uint64_t Size() const override { return File.Size(); }
    bool ReadAt(std::uint64_t pos, void* dst, std::size_t n) const override {
        if (!Open() || pos > Size() || n > Size() - pos)
            return false;
        auto* out = static_cast<char*>(dst);
        while (n > 0) {
            const ssize_t got = ::pread(File.Descriptor(), out, n, static_cast<off_t>(pos));
            if (got <= 0)
                return false;
            out += got;
            pos += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    RegularFile File;
};

std::uint64_t SamplesToMs(std::uint64_t samples, std::uint32_t rate) {
    // samples < 2^32 * 1152 for MP3 and < 2^32 for WAV: the product fits in 64 bits.
    return samples * 1000 / rate;
}

// ---- WAV ------------------------------------------------------------------------------------------

// The tail of the KSDATAFORMAT_SUBTYPE GUIDs of PCM and IEEE float after their 2-byte format tag.
constexpr std::array<unsigned char, 14> SubtypeTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::optional<std::uint64_t> WavLengthMs(const Bytes& file) {
    const std::uint64_t size = file.Size();
    std::uint64_t pos = 12;
    std::uint32_t rate = 0;
    std::uint16_t blockAlign = 0;
    bool haveFormat = false;
    // A sane file has a handful of chunks; the bound keeps a damaged one from costing much.
    for (int chunk = 0; chunk < 4096 && pos + 8 <= size; ++chunk) {
        unsigned char head[8];
        if (!file.ReadAt(pos, head, 8))
            return std::nullopt;
        const std::uint32_t length = Le32(head + 4);
        const std::uint64_t body = pos + 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (length < 16)
                return std::nullopt;
            unsigned char fmt[40] = {};
            const std::size_t want = length >= 40 ? 40 : 16;
            if (!file.ReadAt(body, fmt, want))
                return std::nullopt;
            std::uint16_t tag = Le16(fmt);
            if (tag == 0xFFFE) { // WAVE_FORMAT_EXTENSIBLE: the real format is in the sub-format GUID
                if (want < 40 || std::memcmp(fmt + 26, SubtypeTail.data(), SubtypeTail.size()) != 0)
                    return std::nullopt;
                tag = Le16(fmt + 24);
            }
            if (tag != 1 && tag != 3) // only PCM and float have a fixed frame size
                return std::nullopt;
            const std::uint16_t channels = Le16(fmt + 2);
            rate = Le32(fmt + 4);
            blockAlign = Le16(fmt + 12);
            if (channels == 0 || rate == 0 || blockAlign == 0)
                return std::nullopt;
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat)
                return std::nullopt;
            // Streamed writers leave 0 or 0xFFFFFFFF; a cut file holds less than it claims.
            std::uint64_t bytes = size - body;
            if (length != 0 && length != 0xFFFFFFFFu && length < bytes)
                bytes = length;
            return SamplesToMs(bytes / blockAlign, rate);
        }
        pos = body + length + (length & 1u); // chunks are padded to even sizes
    }
    return std::nullopt;
}

// ---- MP3 ------------------------------------------------------------------------------------------

struct FrameHeader {
    int Version; // 1, 2, or 25 for MPEG 2.5
    bool Mono;
    std::uint32_t Rate;
    std::uint32_t SamplesPerFrame;
    std::uint32_t Length; // bytes, header included
    int BitrateIndex;
    std::uint32_t Kbps;
};

// A Layer III frame header without CRC and with a known bit rate; anything else is left to the
// discoverer.
std::optional<FrameHeader> ParseFrameHeader(const unsigned char* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionBits = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const bool noCrc = h[1] & 1;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;
    if (versionBits == 1 || layerBits != 1 || !noCrc || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return std::nullopt;
    static constexpr std::array<std::uint32_t, 15> Kbps1{0,   32,  40,  48,  56,  64,  80, 96,
                                                         112, 128, 160, 192, 224, 256, 320};
    static constexpr std::array<std::uint32_t, 15> Kbps2{0,  8,  16, 24,  32,  40,  48, 56,
                                                         64, 80, 96, 112, 128, 144, 160};
    static constexpr std::array<std::uint32_t, 3> Rates1{44100, 48000, 32000};
    FrameHeader f{};
    f.Version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    f.Mono = (h[3] >> 6) == 3;
    f.Rate = Rates1[static_cast<std::size_t>(rateIndex)] / (f.Version == 1 ? 1 : f.Version == 2 ? 2 : 4);
    const std::uint32_t kbps = (f.Version == 1 ? Kbps1 : Kbps2)[static_cast<std::size_t>(bitrateIndex)];
    f.BitrateIndex = bitrateIndex;
    f.Kbps = kbps;
    f.SamplesPerFrame = f.Version == 1 ? 1152 : 576;
    f.Length = (f.Version == 1 ? 144000 : 72000) * kbps / f.Rate + static_cast<std::uint32_t>(padding);
    return f;
}

// An MP3 without a Xing/Info or VBRI header: a walk from frame header to frame header (each body
// is jumped over, never looked at) up to the end (an ID3v1 tag aside). When every frame has the
// first frame's bit rate, the length is the audio bytes at that bit rate, which is what GStreamer
// reports for such a stream too. A variable bit rate gives the frames counted times the samples per
// frame: what the decoder puts out, exactly. Anything else (a change of version or rate, junk,
// other tags) is left to the discoverer.
std::optional<std::uint64_t> ScanLengthMs(const Bytes& file, std::uint64_t start, const FrameHeader& first) {
    std::uint64_t end = file.Size();
    if (end >= 128) {
        unsigned char tag[3];
        if (file.ReadAt(end - 128, tag, 3) && std::memcmp(tag, "TAG", 3) == 0)
            end -= 128;
    }
    if (end <= start)
        return std::nullopt;
    // The headers are read in blocks, a frame's worth of syscall would cost more than the bytes
    // between them: the kernel reads whole pages, which hold several frames, anyway.
    std::vector<unsigned char> chunk(1 << 16);
    std::uint64_t chunkPos = 0, chunkLength = 0; // the bytes [chunkPos, chunkPos + chunkLength) are in chunk
    std::uint64_t pos = start;
    std::uint64_t wholeFrames = 0;
    bool constantRate = true;
    while (pos < end) {
        if (pos + 4 > end)
            return std::nullopt; // a few stray bytes after the last frame
        if (pos < chunkPos || pos + 4 > chunkPos + chunkLength) {
            chunkPos = pos;
            chunkLength = std::min<std::uint64_t>(chunk.size(), end - pos);
            if (!file.ReadAt(chunkPos, chunk.data(), static_cast<std::size_t>(chunkLength)))
                return std::nullopt;
        }
        const unsigned char* h = &chunk[pos - chunkPos];
        const auto frame = ParseFrameHeader(h);
        if (!frame || frame->Version != first.Version || frame->Rate != first.Rate)
            return std::nullopt;
        constantRate = constantRate && frame->BitrateIndex == first.BitrateIndex;
        pos += frame->Length; // the last frame may be cut short: the decoder drops it
        if (pos <= end)
            ++wholeFrames;
    }
    if (!constantRate)
        return wholeFrames == 0 ? std::nullopt
                                : std::optional(SamplesToMs(wholeFrames * first.SamplesPerFrame, first.Rate));
    const std::uint64_t bitsPerSecond = 1000ull * first.Kbps;
    return (end - start) * 8 * 1000 / bitsPerSecond;
}

// Where the LAME tag starts in a first frame that holds a Xing/Info header, once the fields the
// header's flags announce are passed; nullopt without a Xing/Info header or a LAME tag.
std::optional<std::uint32_t> LameTagAt(const unsigned char* frame, std::uint32_t length,
                                       const FrameHeader& first) {
    const std::uint32_t xing = first.Version == 1 ? (first.Mono ? 21 : 36) : (first.Mono ? 13 : 21);
    if (xing + 8 > length ||
        (std::memcmp(&frame[xing], "Xing", 4) != 0 && std::memcmp(&frame[xing], "Info", 4) != 0))
        return std::nullopt;
    const std::uint32_t flags = Be32(&frame[xing + 4]);
    const std::uint32_t lame = xing + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) +
                               ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    if (lame + 4 > length || std::memcmp(&frame[lame], "LAME", 4) != 0)
        return std::nullopt;
    return lame;
}

std::optional<std::uint64_t> Mp3LengthMs(const Bytes& file) {
    const auto start = AfterId3v2(file);
    if (!start)
        return std::nullopt;
    unsigned char header[4];
    if (!file.ReadAt(*start, header, 4))
        return std::nullopt;
    const auto first = ParseFrameHeader(header);
    if (!first)
        return std::nullopt;
    // The next frame must follow at once with the same stream parameters; otherwise this is no
    // clean MPEG stream start.
    unsigned char nextHeader[4];
    if (!file.ReadAt(*start + first->Length, nextHeader, 4))
        return std::nullopt;
    const auto next = ParseFrameHeader(nextHeader);
    if (!next || next->Version != first->Version || next->Rate != first->Rate)
        return std::nullopt;

    // The whole first frame holds the Xing/Info or VBRI header (a few hundred bytes at most).
    std::array<unsigned char, 2048> frame{};
    if (first->Length > frame.size() || !file.ReadAt(*start, frame.data(), first->Length))
        return std::nullopt;
    const std::uint32_t length = first->Length;

    const std::uint32_t xing = first->Version == 1 ? (first->Mono ? 21 : 36) : (first->Mono ? 13 : 21);
    if (xing + 8 <= length &&
        (std::memcmp(&frame[xing], "Xing", 4) == 0 || std::memcmp(&frame[xing], "Info", 4) == 0)) {
        const std::uint32_t flags = Be32(&frame[xing + 4]);
        if (!(flags & 1) || xing + 12 > length)
            return std::nullopt; // no frame count
        const std::uint64_t frames = Be32(&frame[xing + 8]);
        if (frames == 0)
            return std::nullopt;
        std::uint64_t samples = frames * first->SamplesPerFrame;
        // The LAME tag's delay and padding are cut by the decoder, so they are no part of the length.
        if (const auto lame = LameTagAt(frame.data(), length, *first)) {
            if (*lame + 24 > length)
                return std::nullopt;
            const unsigned char* dp = &frame[*lame + 21];
            const std::uint32_t delay = (std::uint32_t{dp[0]} << 4) | (dp[1] >> 4);
            const std::uint32_t padding = (std::uint32_t{dp[1] & 0x0Fu} << 8) | dp[2];
            if (delay + padding >= samples)
                return std::nullopt;
            samples -= delay + padding;
        }
        return SamplesToMs(samples, first->Rate);
    }
    constexpr std::uint32_t vbri = 36;
    if (vbri + 18 <= length && std::memcmp(&frame[vbri], "VBRI", 4) == 0) {
        if (Be16(&frame[vbri + 4]) != 1)
            return std::nullopt;
        const std::uint64_t frames = Be32(&frame[vbri + 14]);
        if (frames == 0)
            return std::nullopt;
        return SamplesToMs(frames * first->SamplesPerFrame, first->Rate);
    }
    return ScanLengthMs(file, *start, *first);
}

std::optional<std::uint64_t> HeaderLength(const Bytes& file) {
    unsigned char magic[12];
    if (!file.ReadAt(0, magic, sizeof magic))
        return std::nullopt;
    if (std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WAVE", 4) == 0)
        return WavLengthMs(file);
    if (std::memcmp(magic, "FORM", 4) == 0)
        return AiffLengthMs(file);
    if (std::memcmp(magic, "OggS", 4) == 0)
        return OggLengthMs(file);
    if (std::memcmp(magic, "wvpk", 4) == 0)
        return WavPackLengthMs(file);
    if (std::memcmp(magic + 4, "ftyp", 4) == 0)
        return Mp4LengthMs(file);
    // An ID3v2 tag may stand before a FLAC stream as well as before MP3 frames.
    if (auto ms = FlacLengthMs(file))
        return ms;
    return Mp3LengthMs(file);
}

// ---- GStreamer ------------------------------------------------------------------------------------

template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const {
        if (p)
            Free(p);
    }
};
void UnrefObject(GstDiscoverer* d) {
    g_object_unref(d);
}
void UnrefInfo(GstDiscovererInfo* i) {
    g_object_unref(i);
}
void FreeError(GError* e) {
    g_error_free(e);
}
void FreeString(gchar* s) {
    g_free(s);
}

bool InitGStreamer() {
    static std::once_flag once;
    static bool ok = false; // written once under the once_flag, read after it
    std::call_once(once, [] {
        ok = gst_is_initialized() || gst_init_check(nullptr, nullptr, nullptr);
        if (ok)
            gstsupport::PreferOwnDecoders();
    });
    return ok;
}

} // namespace

std::optional<std::uint64_t> HeaderLengthMs(std::string_view fileBytes) {
    return HeaderLength(MemoryBytes(fileBytes));
}

std::optional<std::uint64_t> HeaderLengthMs(const std::string& path) {
    FileBytes file(path);
    if (!file.Open())
        return std::nullopt;
    return HeaderLength(file);
}

bool Mp3WithoutLameTag(const std::string& path) {
    FileBytes file(path);
    if (!file.Open())
        return false;
    const auto start = AfterId3v2(file);
    std::array<unsigned char, 2048> frame{};
    if (!start || !file.ReadAt(*start, frame.data(), 4))
        return false;
    const auto first = ParseFrameHeader(frame.data());
    if (!first || first->Length > frame.size() || !file.ReadAt(*start, frame.data(), first->Length))
        return false;
    return !LameTagAt(frame.data(), first->Length, *first).has_value();
}

std::optional<std::uint64_t> DiscovererLengthMs(const std::string& path) {
    // The discoverer opens the file by name on this thread: only a regular file goes to it, by the
    // name of the file just checked.
    const RegularFile file(path);
    if (!file.IsOpen() || !InitGStreamer())
        return std::nullopt;
    GError* rawError = nullptr;
    std::unique_ptr<gchar, Deleter<gchar, FreeString>> uri(
        gst_filename_to_uri(file.StablePath().c_str(), &rawError));
    std::unique_ptr<GError, Deleter<GError, FreeError>> error(rawError);
    if (!uri)
        return std::nullopt;
    std::unique_ptr<GstDiscoverer, Deleter<GstDiscoverer, UnrefObject>> discoverer(
        gst_discoverer_new(10 * GST_SECOND, &rawError));
    error.reset(rawError);
    if (!discoverer)
        return std::nullopt;
    rawError = nullptr;
    std::unique_ptr<GstDiscovererInfo, Deleter<GstDiscovererInfo, UnrefInfo>> info(
        gst_discoverer_discover_uri(discoverer.get(), uri.get(), &rawError));
    error.reset(rawError);
    if (!info || gst_discoverer_info_get_result(info.get()) != GST_DISCOVERER_OK)
        return std::nullopt;
    const GstClockTime duration = gst_discoverer_info_get_duration(info.get());
    if (!GST_CLOCK_TIME_IS_VALID(duration))
        return std::nullopt;
    return duration / GST_MSECOND;
}

std::optional<std::uint64_t> MediaLengthMs(const std::string& path) {
    FileBytes file(path);
    if (!file.Open())
        return std::nullopt; // missing, unreadable, or no regular file: nothing to play either
    if (auto ms = HeaderLength(file))
        return ms;
    return DiscovererLengthMs(path);
}

} // namespace kelvaton
