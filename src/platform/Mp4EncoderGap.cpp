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

// The "moov" box's body and where in the file it begins; empty when the file does not begin as an
// MP4 does or has no such box.
struct MovieBox {
    std::string Body;
    std::uint64_t Offset = 0;
};
MovieBox ReadMovieBox(const std::string& path) {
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
                       ? MovieBox{}
                       : MovieBox{read(at + headerSize, static_cast<std::size_t>(size - headerSize)),
                                  at + headerSize};
        at += size;
    }
    return {};
}

// The time scale of a full box carrying version 0 or 1 times ("mvhd", "mdhd") and its duration;
// a time scale of 0 when the box is malformed.
struct Scale {
    std::uint64_t TimeScale = 0;
    std::uint64_t Duration = 0;
    std::size_t DurationAt = 0; // in the box's body
    std::size_t DurationBytes = 0;
};
Scale TimeScaleOf(std::string_view body) {
    if (body.size() < 4)
        return {};
    const bool wide = body[0] == 1;
    const std::size_t at = wide ? 20 : 12;
    const std::size_t bytes = wide ? 8 : 4;
    if (body.size() < at + 4 + bytes)
        return {};
    return Scale{Be(body, at, 4), Be(body, at + 4, bytes), at + 4, bytes};
}

// The single edit of a track that plays its media from media time Start for Length (movie time
// scale; 0 = to the end); nullopt for no edit list, or one that does more (several edits, a rate).
struct Edit {
    std::uint64_t Start = 0;
    std::uint64_t Length = 0;
    std::string_view List; // the "elst" box's body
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
    return Edit{start, length, *list};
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

// Times and clocks small enough that their products stay within 64 bits: a year of sound at a
// clock of 8 MHz, far beyond any audio file.
constexpr std::uint64_t LongestTime = 1ull << 40;
constexpr std::uint64_t FastestClock = 1ull << 23;
bool Reasonable(const Scale& media, const Scale& movie) {
    return media.Duration < LongestTime && movie.Duration < LongestTime && media.TimeScale < FastestClock &&
           movie.TimeScale < FastestClock;
}

std::string BeBytes(std::uint64_t v, std::size_t bytes) {
    std::string b(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i)
        b[bytes - 1 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

} // namespace

std::optional<Mp4Gap> ReadMp4EncoderGap(const std::string& path, std::uint32_t sampleRate) {
    const MovieBox box = ReadMovieBox(path);
    const std::string_view movie = box.Body;
    if (movie.empty())
        return std::nullopt;
    const auto movieHeader = Child(movie, "mvhd");
    const Scale movieScale = movieHeader ? TimeScaleOf(*movieHeader) : Scale{};
    if (movieScale.TimeScale == 0)
        return std::nullopt;
    // Where a view into the movie box lies in the file.
    const auto fileOffset = [&](std::string_view part) {
        return box.Offset + static_cast<std::uint64_t>(part.data() - movie.data());
    };
    for (const Box& track : Children(movie)) {
        if (track.Type != "trak")
            continue;
        const auto media = Child(track.Body, "mdia");
        const auto handler = media ? Child(*media, "hdlr") : std::nullopt;
        if (!handler || handler->size() < 12 || handler->substr(8, 4) != "soun")
            continue;
        const auto mediaHeader = Child(*media, "mdhd");
        const Scale mediaScale = mediaHeader ? TimeScaleOf(*mediaHeader) : Scale{};
        const auto trackHeader = Child(track.Body, "tkhd");
        if (mediaScale.TimeScale == 0 || !trackHeader || trackHeader->size() < 4 ||
            !Reasonable(mediaScale, movieScale))
            return std::nullopt;
        // Media times to decoded frames, rounded to the nearest.
        const std::uint64_t rate = sampleRate ? sampleRate : mediaScale.TimeScale;
        const auto frames = [&](std::uint64_t t, std::uint64_t scale) {
            return (t * rate + scale / 2) / scale;
        };
        const std::uint64_t all = frames(mediaScale.Duration, mediaScale.TimeScale);
        const auto edit = SingleEdit(track.Body);

        std::optional<Mp4Gap> found;
        if (edit && edit->Start < LongestTime && edit->Length < LongestTime) {
            const std::uint64_t skip = frames(edit->Start, mediaScale.TimeScale);
            const std::uint64_t keep =
                edit->Length == 0 ? all - std::min(all, skip) : frames(edit->Length, movieScale.TimeScale);
            // An edit from the start that ends within one tick of the movie's clock before the
            // media's end is the muxer's rounding, not a cut.
            const std::uint64_t tick = (rate + movieScale.TimeScale - 1) / movieScale.TimeScale;
            if (keep > 0 && skip <= all && (skip > 0 || skip + keep + tick < all))
                found = Mp4Gap{EncoderGap{skip, std::min(keep, all - skip)}, true, {}};
        }
        if (!found)
            if (const auto note = ItunesItem(movie, "iTunSMPB"))
                if (const auto gap = ItunesEncoderGap("iTunSMPB=" + *note); gap && gap->Skip < all)
                    found = Mp4Gap{*gap, false, {}};
        if (!found)
            return std::nullopt; // only the first sound track is played

        // The demuxer plays the track as the movie's lengths and the edit list say, and it cuts
        // the edit's ends only to the AAC frame (one frame of priming is left where the start's
        // time rounds down, the last frame is lost where the end falls inside it). The gap is cut
        // to the frame instead, so the demuxer is to read a movie that plays the whole track with
        // no edit: both lengths the media's in the movie's time scale, and an empty edit list.
        const std::uint64_t whole =
            (mediaScale.Duration * movieScale.TimeScale + mediaScale.TimeScale - 1) / mediaScale.TimeScale;
        const bool wideTrack = (*trackHeader)[0] == 1;
        const std::size_t trackDurationAt = wideTrack ? 28 : 20;
        const std::size_t trackDurationBytes = wideTrack ? 8 : 4;
        if (trackHeader->size() < trackDurationAt + trackDurationBytes)
            return std::nullopt;
        found->Unedit.push_back(
            {fileOffset(*movieHeader) + movieScale.DurationAt, BeBytes(whole, movieScale.DurationBytes)});
        found->Unedit.push_back(
            {fileOffset(*trackHeader) + trackDurationAt, BeBytes(whole, trackDurationBytes)});
        if (edit)
            found->Unedit.push_back({fileOffset(edit->List) + 4, BeBytes(0, 4)}); // no entries
        return found;
    }
    return std::nullopt;
}

} // namespace kelvaton
