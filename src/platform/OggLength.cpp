#include "platform/LengthReaders.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kelvaton::length {

namespace {

constexpr std::size_t PageHeader = 27;
constexpr std::size_t LongestPage = PageHeader + 255 + 255 * 255;
// How far back from the end the last page of the stream is looked for: a few of the longest pages.
// Audio-only files end with it; further back is no file of ours.
constexpr std::uint64_t TailSearch = 1 << 20;
constexpr std::uint64_t NoGranule = ~std::uint64_t{0}; // a page on which no packet ends
// "OggS" inside a packet is rare (a chance of one in 2^32 at each byte of sound): this many of
// them before the last page is no sound file but a damaged or crafted one, which could otherwise
// have a whole page read and checked at every fourth byte.
constexpr int MostFalsePages = 16;

std::uint32_t OggCrc(const unsigned char* data, std::size_t n) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFFu];
    return crc;
}

struct Page {
    std::uint64_t Granule = 0;
    std::uint32_t Serial = 0;
    bool First = false;              // beginning of a logical stream
    std::vector<unsigned char> Body; // the packets' bytes
};

// The page at pos when it is a whole page whose checksum holds: bytes "OggS" inside a packet are no
// page.
std::optional<Page> ReadPage(const Bytes& file, std::uint64_t pos) {
    std::vector<unsigned char> raw(PageHeader + 255);
    if (!file.ReadAt(pos, raw.data(), PageHeader) || std::memcmp(raw.data(), "OggS", 4) != 0 || raw[4] != 0)
        return std::nullopt;
    const std::size_t segments = raw[26];
    if (!file.ReadAt(pos + PageHeader, raw.data() + PageHeader, segments))
        return std::nullopt;
    std::size_t bodyLength = 0;
    for (std::size_t i = 0; i < segments; ++i)
        bodyLength += raw[PageHeader + i];
    const std::size_t headerLength = PageHeader + segments;
    raw.resize(headerLength + bodyLength);
    if (!file.ReadAt(pos + headerLength, raw.data() + headerLength, bodyLength))
        return std::nullopt;
    const std::uint32_t crc = Le32(&raw[22]);
    std::memset(&raw[22], 0, 4);
    if (OggCrc(raw.data(), raw.size()) != crc)
        return std::nullopt;
    Page page;
    page.Granule = Le64(&raw[6]);
    page.Serial = Le32(&raw[14]);
    page.First = raw[5] & 2;
    page.Body.assign(raw.begin() + static_cast<std::ptrdiff_t>(headerLength), raw.end());
    return page;
}

// The granule of the stream's last page that has one, read from the end backwards; nullopt when a
// page of another stream comes after it (a chained or multiplexed file: the stream is not what the
// player hears all of) or none is found near the end.
std::optional<std::uint64_t> LastGranule(const Bytes& file, std::uint32_t serial) {
    const std::uint64_t size = file.Size();
    const std::uint64_t floor = size > TailSearch ? size - TailSearch : 0;
    std::vector<unsigned char> window;
    std::uint64_t end = size; // pages start before end
    int falsePages = 0;
    while (end > floor) {
        // A window of the longest page and a little, so a header cut by its start is found in the next.
        const std::uint64_t from = std::max<std::uint64_t>(floor, end > LongestPage ? end - LongestPage : 0);
        window.resize(static_cast<std::size_t>(end - from));
        if (!file.ReadAt(from, window.data(), window.size()))
            return std::nullopt;
        std::uint64_t next = from; // where the next window ends when no page is found in this one
        for (std::size_t i = window.size(); i-- > 0;) {
            if (window[i] != 'O' || i + 4 > window.size() || std::memcmp(&window[i], "OggS", 4) != 0)
                continue;
            const std::uint64_t at = from + i;
            const auto page = ReadPage(file, at);
            if (!page) {
                if (++falsePages > MostFalsePages)
                    return std::nullopt;
                continue;
            }
            if (page->Serial != serial)
                return std::nullopt;
            if (page->Granule != NoGranule)
                return page->Granule;
            next = at; // search on before this page
            break;
        }
        if (next == from && from > floor)
            next = from + 3; // keep an "OggS" cut by the window's start whole in the next window
        if (next >= end)
            return std::nullopt;
        end = next;
    }
    return std::nullopt;
}

} // namespace

// The first page opens the stream and its first packet says the codec. The last page's granule
// position counts the stream's frames at its end: Vorbis and FLAC at their own rate; Opus at
// 48 kHz, counting the pre-skip the decoder drops at the start. That is what the decoders put out.
std::optional<std::uint64_t> OggLengthMs(const Bytes& file) {
    const auto first = ReadPage(file, 0);
    if (!first || !first->First)
        return std::nullopt;
    const std::vector<unsigned char>& id = first->Body;
    std::uint64_t rate = 0, skip = 0;
    if (id.size() >= 30 && id[0] == 1 && std::memcmp(&id[1], "vorbis", 6) == 0) {
        rate = Le32(&id[12]);
    } else if (id.size() >= 19 && std::memcmp(id.data(), "OpusHead", 8) == 0 && (id[8] >> 4) == 0) {
        rate = 48000;
        skip = Le16(&id[10]);
    } else if (id.size() >= 13 + 4 + 34 && id[0] == 0x7F && std::memcmp(&id[1], "FLAC", 4) == 0 &&
               std::memcmp(&id[9], "fLaC", 4) == 0 && (id[13] & 0x7F) == 0) {
        const auto info = ReadStreamInfo(&id[17]);
        if (!info)
            return std::nullopt;
        rate = info->Rate;
    } else {
        return std::nullopt;
    }
    const auto granule = LastGranule(file, first->Serial);
    if (!granule || *granule <= skip || *granule > (std::uint64_t{1} << 62))
        return std::nullopt;
    return FramesToMs(*granule - skip, rate);
}

} // namespace kelvaton::length
