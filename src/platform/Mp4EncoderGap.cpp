#include "platform/Mp4EncoderGap.h"

#include "platform/RegularFile.h"

#include <unistd.h>

#include <string_view>
#include <vector>

namespace kelvaton {
namespace {

// A header ("moov" with its tracks and tags) larger than this is no audio file's.
constexpr std::uint64_t LargestMovieBox = 64ull << 20;

std::uint64_t Be(std::string_view b, std::size_t at, std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// One box inside a parent's body: its type and its body.
struct Box {
    std::string_view Type;
    std::string_view Body;
};

// The boxes of body, in order; stops at the first malformed one.
std::vector<Box> Children(std::string_view body) {
    std::vector<Box> boxes;
    std::size_t at = 0;
    while (body.size() - at >= 8) {
        std::uint64_t size = Be(body, at, 4);
        std::size_t header = 8;
        if (size == 1) {
            if (body.size() - at < 16)
                break;
            size = Be(body, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = body.size() - at;
        }
        if (size < header || size > body.size() - at)
            break;
        boxes.push_back(
            {body.substr(at + 4, 4), body.substr(at + header, static_cast<std::size_t>(size) - header)});
        at += static_cast<std::size_t>(size);
    }
    return boxes;
}

std::optional<std::string_view> Child(std::string_view body, std::string_view type) {
    for (const Box& b : Children(body))
        if (b.Type == type)
            return b.Body;
    return std::nullopt;
}

// The "moov" box's body; empty when the file does not begin as an MP4 does or has no such box.
std::string ReadMovieBox(const std::string& path) {
    RegularFile file(path);
    if (!file.IsOpen())
        return {};
    auto read = [&](std::uint64_t at, std::size_t bytes) {
        std::string data(bytes, '\0');
        const ssize_t got = pread(file.Descriptor(), data.data(), bytes, static_cast<off_t>(at));
        data.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return data;
    };
    std::uint64_t at = 0;
    for (bool first = true; at + 8 <= file.Size(); first = false) {
        const std::string header = read(at, 16);
        if (header.size() < 8)
            return {};
        const std::string_view type = std::string_view(header).substr(4, 4);
        if (first && type != "ftyp")
            return {};
        std::uint64_t size = Be(header, 0, 4);
        std::uint64_t headerSize = 8;
        if (size == 1 && header.size() == 16) {
            size = Be(header, 8, 8);
            headerSize = 16;
        } else if (size == 0) {
            size = file.Size() - at;
        }
        if (size < headerSize || size > file.Size() - at)
            return {};
        if (type == "moov")
            return size - headerSize > LargestMovieBox
                       ? std::string{}
                       : read(at + headerSize, static_cast<std::size_t>(size - headerSize));
        at += size;
    }
    return {};
}

// The time scale of a full box carrying version 0 or 1 times ("mvhd", "mdhd") and its duration.
struct Scale {
    std::uint64_t TimeScale = 0;
    std::uint64_t Duration = 0;
};
std::optional<Scale> TimeScaleOf(std::string_view body) {
    if (body.size() < 4)
        return std::nullopt;
    const bool wide = body[0] == 1;
    const std::size_t at = wide ? 20 : 12;
    if (body.size() < at + (wide ? 12 : 8))
        return std::nullopt;
    Scale s{Be(body, at, 4), Be(body, at + 4, wide ? 8 : 4)};
    if (s.TimeScale == 0)
        return std::nullopt;
    return s;
}

// The single edit of a track that plays its media from media time Start for Length (movie time
// scale; 0 = to the end); nullopt for no edit list, or one that does more (several edits, a rate).
struct Edit {
    std::uint64_t Start = 0;
    std::uint64_t Length = 0;
};
std::optional<Edit> SingleEdit(std::string_view track) {
    const auto edits = Child(track, "edts");
    const auto list = edits ? Child(*edits, "elst") : std::nullopt;
    if (!list || list->size() < 8)
        return std::nullopt;
    const bool wide = (*list)[0] == 1;
    const std::size_t entry = wide ? 20 : 12;
    if (Be(*list, 4, 4) != 1 || list->size() < 8 + entry)
        return std::nullopt;
    const std::size_t field = wide ? 8 : 4;
    const std::uint64_t length = Be(*list, 8, field);
    const std::uint64_t start = Be(*list, 8 + field, field);
    const bool negative = start >> (field * 8 - 1);
    if (negative || Be(*list, 8 + 2 * field, 4) != 0x10000)
        return std::nullopt; // an empty edit (-1) or another rate: not a cut
    return Edit{start, length};
}

// The text of the "----" item named name in the movie's item list (udta/meta/ilst).
std::optional<std::string> ItunesItem(std::string_view movie, std::string_view name) {
    const auto user = Child(movie, "udta");
    const auto meta = user ? Child(*user, "meta") : std::nullopt;
    if (!meta || meta->size() < 4)
        return std::nullopt;
    const auto items = Child(meta->substr(4), "ilst"); // "meta" is a full box: version and flags first
    if (!items)
        return std::nullopt;
    for (const Box& item : Children(*items)) {
        if (item.Type != "----")
            continue;
        std::optional<std::string_view> mean, itemName, data;
        for (const Box& part : Children(item.Body)) {
            if (part.Type == "mean" && part.Body.size() >= 4)
                mean = part.Body.substr(4);
            else if (part.Type == "name" && part.Body.size() >= 4)
                itemName = part.Body.substr(4);
            else if (part.Type == "data" && part.Body.size() >= 8)
                data = part.Body.substr(8); // type and locale first
        }
        if (mean == "com.apple.iTunes" && itemName == name && data)
            return std::string(*data);
    }
    return std::nullopt;
}

} // namespace

std::optional<Mp4Gap> ReadMp4EncoderGap(const std::string& path, std::uint32_t sampleRate) {
    const std::string movie = ReadMovieBox(path);
    if (movie.empty() || sampleRate == 0)
        return std::nullopt;
    const auto movieHeader = Child(movie, "mvhd");
    const auto movieScale = movieHeader ? TimeScaleOf(*movieHeader) : std::nullopt;
    for (const Box& track : Children(movie)) {
        if (track.Type != "trak")
            continue;
        const auto media = Child(track.Body, "mdia");
        const auto handler = media ? Child(*media, "hdlr") : std::nullopt;
        if (!handler || handler->size() < 12 || handler->substr(8, 4) != "soun")
            continue;
        const auto mediaHeader = Child(*media, "mdhd");
        const auto mediaScale = mediaHeader ? TimeScaleOf(*mediaHeader) : std::nullopt;
        if (!mediaScale)
            return std::nullopt;
        // Media times to decoded frames, rounded to the nearest.
        auto frames = [&](std::uint64_t t, std::uint64_t scale) {
            return (t * sampleRate + scale / 2) / scale;
        };
        if (const auto edit = SingleEdit(track.Body); edit && movieScale) {
            const std::uint64_t all = frames(mediaScale->Duration, mediaScale->TimeScale);
            const std::uint64_t skip = frames(edit->Start, mediaScale->TimeScale);
            const std::uint64_t keep =
                edit->Length == 0 ? all - std::min(all, skip) : frames(edit->Length, movieScale->TimeScale);
            if (keep > 0 && skip <= all && (skip > 0 || skip + keep < all))
                return Mp4Gap{EncoderGap{skip, std::min(keep, all - skip)}, true};
        }
        if (const auto note = ItunesItem(movie, "iTunSMPB"))
            if (const auto gap = ItunesEncoderGap("iTunSMPB=" + *note))
                return Mp4Gap{*gap, false};
        return std::nullopt; // only the first sound track is played
    }
    return std::nullopt;
}

} // namespace kelvaton
