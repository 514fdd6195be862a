#include "platform/LengthReaders.h"

#include <algorithm>
#include <string>

namespace kelvaton::length {

namespace {

// The movie box is read whole; one larger than this (hours of audio have well under a megabyte of
// tables) is no file of ours.
constexpr std::uint64_t LargestMovie = 64 << 20;
// A sane file has a handful of top-level boxes; the bound keeps a damaged one from costing much.
constexpr int MostTopBoxes = 4096;

// A box inside the movie box, held in memory: its type and body.
struct Box {
    std::string_view Type;
    std::string_view Body;
};

// Hands the children of a body to visit in order until it returns true; false when a child that
// comes before does not fit in the body. Nothing is kept, so a body of countless tiny boxes costs
// only the time to walk it.
template <typename Visit> bool ForEachChild(std::string_view body, Visit&& visit) {
    std::size_t pos = 0;
    while (pos < body.size()) {
        if (body.size() - pos < 8)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(body.data() + pos);
        std::uint64_t size = Be32(p);
        std::size_t header = 8;
        if (size == 1) {
            if (body.size() - pos < 16)
                return false;
            size = Be64(p + 8);
            header = 16;
        } else if (size == 0) {
            size = body.size() - pos; // to the end of the parent
        }
        if (size < header || size > body.size() - pos)
            return false;
        if (visit(Box{body.substr(pos + 4, 4),
                      body.substr(pos + header, static_cast<std::size_t>(size) - header)}))
            return true;
        pos += static_cast<std::size_t>(size);
    }
    return true;
}

// The first child of that type; nullopt when there is none or a child before it does not fit.
std::optional<std::string_view> Child(std::string_view body, std::string_view type) {
    std::optional<std::string_view> found;
    const bool whole = ForEachChild(body, [&](const Box& b) {
        if (b.Type == type)
            found = b.Body;
        return found.has_value();
    });
    return whole ? found : std::nullopt;
}

std::optional<std::string_view> Path(std::string_view body, std::initializer_list<std::string_view> types) {
    std::optional<std::string_view> at = body;
    for (std::string_view type : types) {
        at = Child(*at, type);
        if (!at)
            return std::nullopt;
    }
    return at;
}

const unsigned char* U(std::string_view s, std::size_t at) {
    return reinterpret_cast<const unsigned char*>(s.data() + at);
}

// A full box's timescale and duration (mvhd, mdhd): version 0 with 32-bit times, 1 with 64-bit.
struct Times {
    std::uint32_t Scale = 0;
    std::uint64_t Duration = 0;
};
std::optional<Times> ReadTimes(std::string_view body) {
    if (body.size() >= 32 && body[0] == 1)
        return Times{Be32(U(body, 20)), Be64(U(body, 24))};
    if (body.size() >= 20 && body[0] == 0)
        return Times{Be32(U(body, 12)), Be32(U(body, 16))};
    return std::nullopt;
}

// What the sample table (stts) says, in the media's timescale: the sum of count × delta, and how
// long the media would be if every sample lasted as long as the longest (an AAC decoder puts out a
// whole frame for the last packet too, whatever its delta says).
struct SampleTimes {
    std::uint64_t Total = 0;
    std::uint64_t WholePackets = 0;
};
std::optional<SampleTimes> ReadSampleTimes(std::string_view stts) {
    if (stts.size() < 8)
        return std::nullopt;
    const std::uint32_t entries = Be32(U(stts, 4));
    if (entries > (stts.size() - 8) / 8)
        return std::nullopt;
    std::uint64_t total = 0, samples = 0;
    std::uint32_t longest = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint32_t count = Be32(U(stts, 8 + 8 * i));
        const std::uint32_t delta = Be32(U(stts, 12 + 8 * i));
        std::uint64_t part = 0;
        if (__builtin_mul_overflow(std::uint64_t{count}, delta, &part) ||
            __builtin_add_overflow(total, part, &total))
            return std::nullopt;
        samples += count; // at most 2^32 entries of less than 2^32 each
        if (count != 0)
            longest = std::max(longest, delta);
    }
    SampleTimes t{total, 0};
    if (__builtin_mul_overflow(samples, std::uint64_t{longest}, &t.WholePackets))
        return std::nullopt;
    return t;
}

// The one edit of the track: the media time it starts at (media timescale) and how long it lasts
// (movie timescale, 0: to the end of the media).
struct Edit {
    std::uint64_t MediaStart = 0;
    std::uint64_t Duration = 0;
};
// nullopt for an edit list this reader does not follow: several edits, an empty edit (a delay
// before the sound) or one played at another rate.
std::optional<Edit> ReadEdit(std::string_view elst) {
    if (elst.size() < 8)
        return std::nullopt;
    const bool wide = elst[0] == 1;
    const std::size_t entry = wide ? 20 : 12;
    if (Be32(U(elst, 4)) != 1 || elst.size() < 8 + entry)
        return std::nullopt;
    Edit e;
    std::int64_t start = 0;
    if (wide) {
        e.Duration = Be64(U(elst, 8));
        start = static_cast<std::int64_t>(Be64(U(elst, 16)));
    } else {
        e.Duration = Be32(U(elst, 8));
        start = static_cast<std::int32_t>(Be32(U(elst, 12)));
    }
    if (start < 0 || Be32(U(elst, 8 + entry - 4)) != 0x00010000u)
        return std::nullopt;
    e.MediaStart = static_cast<std::uint64_t>(start);
    return e;
}

// The length in ms of a track when it is a sound track; nullopt for another track, and for a sound
// track whose tables do not give it (then *sound is set all the same).
std::optional<std::uint64_t> TrackLengthMs(std::string_view trak, const Times& movie, bool* sound) {
    const auto handler = Path(trak, {"mdia", "hdlr"});
    *sound = handler && handler->size() >= 12 && handler->substr(8, 4) == "soun";
    if (!*sound)
        return std::nullopt;
    const auto mediaHeader = Path(trak, {"mdia", "mdhd"});
    const auto stts = Path(trak, {"mdia", "minf", "stbl", "stts"});
    if (!mediaHeader || !stts)
        return std::nullopt;
    const auto media = ReadTimes(*mediaHeader);
    const auto times = ReadSampleTimes(*stts);
    if (!media || media->Scale == 0 || !times || times->Total == 0)
        return std::nullopt;
    // Without an edit list the demuxer plays the sample table's duration. With one it plays the
    // media from the edit's start for the edit's duration, which may run past the table's total
    // into the decoder's last whole packet, but no further. iTunes' note of priming and padding
    // (iTunSMPB) is not followed: the demuxer ignores it, so the player hears what the edit says.
    std::uint64_t frames = times->Total;
    if (Child(trak, "edts")) {
        const auto elst = Path(trak, {"edts", "elst"});
        const auto edit = elst ? ReadEdit(*elst) : std::nullopt;
        if (!edit || edit->MediaStart >= times->Total)
            return std::nullopt;
        frames = times->WholePackets - edit->MediaStart;
        std::uint64_t scaled = 0;
        if (__builtin_mul_overflow(edit->Duration, std::uint64_t{media->Scale}, &scaled))
            return std::nullopt;
        // The edit's duration is in the movie's timescale, which is coarser: to the nearest frame.
        const std::uint64_t editFrames =
            scaled / movie.Scale + (scaled % movie.Scale >= (movie.Scale + 1) / 2);
        if (edit->Duration != 0)
            frames = std::min(frames, editFrames);
    }
    return FramesToMs(frames, media->Scale);
}

// The first sound track's length in ms from the movie box.
std::optional<std::uint64_t> MovieLengthMs(std::string_view moov) {
    const auto movieHeader = Child(moov, "mvhd");
    if (!movieHeader || Child(moov, "mvex"))
        return std::nullopt; // no movie header, or a fragmented file whose samples are elsewhere
    const auto movie = ReadTimes(*movieHeader);
    if (!movie || movie->Scale == 0)
        return std::nullopt;
    std::optional<std::uint64_t> ms;
    bool sound = false;
    const bool whole = ForEachChild(moov, [&](const Box& b) {
        if (b.Type == "trak")
            ms = TrackLengthMs(b.Body, *movie, &sound);
        return sound;
    });
    return whole ? ms : std::nullopt;
}

} // namespace

// "ftyp" first; the movie box (before or after the media data) holds the sample tables.
std::optional<std::uint64_t> Mp4LengthMs(const Bytes& file) {
    const std::uint64_t size = file.Size();
    std::uint64_t pos = 0;
    for (int box = 0; box < MostTopBoxes && pos + 8 <= size; ++box) {
        unsigned char head[16];
        if (!file.ReadAt(pos, head, 8))
            return std::nullopt;
        if (box == 0 && std::memcmp(head + 4, "ftyp", 4) != 0)
            return std::nullopt;
        std::uint64_t length = Be32(head);
        std::uint64_t header = 8;
        if (length == 1) {
            if (!file.ReadAt(pos + 8, head + 8, 8))
                return std::nullopt;
            length = Be64(head + 8);
            header = 16;
        } else if (length == 0) {
            length = size - pos;
        }
        if (length < header || length > size - pos)
            return std::nullopt;
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            if (length - header > LargestMovie)
                return std::nullopt;
            std::string moov(static_cast<std::size_t>(length - header), '\0');
            if (!file.ReadAt(pos + header, moov.data(), moov.size()))
                return std::nullopt;
            return MovieLengthMs(moov);
        }
        pos += length;
    }
    return std::nullopt;
}

} // namespace kelvaton::length
