#include "tags/ID3v2.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kelvaton {

namespace {

constexpr std::size_t HeaderLength = 10;
constexpr std::size_t SlotLength = 250;

// The twelve frames read, in the order of their slots.
enum Slot {
    sTitle,
    sArtist,
    sAlbum,
    sTrack,
    sYear,
    sGenre,
    sComment,
    sComposer,
    sEncoder,
    sRights,
    sLanguage,
    sLink,
    SlotCount
};
constexpr std::array<std::string_view, SlotCount> FrameIds{"TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON",
                                                           "COMM", "TCOM", "TENC", "TCOP", "TLAN", "WXXX"};

// Removes leading and trailing bytes of value 32 or less; what lies between stays, NULs included.
std::string Trim(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    // The cast matters: with a signed char, bytes from 128 up would be negative and accented
    // letters at the ends would be cut off.
    while (begin < end && static_cast<unsigned char>(s[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 32)
        --end;
    return std::string(s.substr(begin, end - begin));
}

// Drops everything up to and including the first NUL; nothing when there is none.
std::string_view AfterFirstNul(std::string_view s) {
    const std::size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(nul + 1);
}

} // namespace

std::int32_t TextToInt32(const std::string& text) {
    std::string_view s(text);
    // Without a NUL, find gives npos and substr keeps the whole text.
    s = s.substr(0, s.find('\0'));
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with nothing behind it, such as "-" or "0x", counts as no number.
    if (i >= s.size())
        return 0;
    // Decimal numbers must fit the signed range; hexadecimal ones may use all 32 bits.
    const std::uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
    std::uint64_t value = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return 0;
        value = value * (hex ? 16 : 10) + digit;
        // Testing after each digit also keeps the 64-bit value from wrapping on a long run of
        // digits.
        if (value > limit)
            return 0;
    }
    // Negating as unsigned avoids signed overflow: "-2147483648" gives 0x80000000, the lowest
    // integer. "$FFFFFFFF" comes out as -1.
    const auto bits = static_cast<std::uint32_t>(negative ? (0u - static_cast<std::uint32_t>(value))
                                                          : static_cast<std::uint32_t>(value));
    return static_cast<std::int32_t>(bits);
}

void TID3v2::Clear() {
    Present = false;
    Version = 0;
    TagSize = 0;
    for (std::string* s : {&Title, &Artist, &Album, &Year, &Genre, &Comment, &Composer, &Encoder,
                           &RightsNotice, &Language, &Link})
        s->clear();
    TrackNumber = 0;
}

bool TID3v2::LoadTag(const std::string& fileName) {
    Clear();
    FileByteSource file(fileName);
    if (!file.Open())
        return false;
    return LoadTag(file);
}

bool TID3v2::LoadTag(IByteSource& file) {
    Clear();
    std::array<unsigned char, HeaderLength> header{};
    if (file.ReadAt(0, header.data(), HeaderLength) != HeaderLength)
        return false;
    const std::uint64_t fileSize = file.Size();
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3')
        return true;

    Present = true;
    Version = header[3];
    // The size bytes are taken whole (top bits not masked), as the writers of old damaged tags did.
    const std::uint64_t size = (std::uint64_t{header[6]} << 21) + (std::uint64_t{header[7]} << 14) +
                               (std::uint64_t{header[8]} << 7) + header[9] + HeaderLength;
    TagSize = size > fileSize ? 0 : static_cast<std::int32_t>(size);
    if (Version != 3 || TagSize == 0)
        return true;

    std::array<std::string, SlotCount> slots;
    std::uint64_t pos = HeaderLength;
    while (pos < static_cast<std::uint64_t>(TagSize) && pos < fileSize) {
        // A frame header that does not lie wholly inside the tag is no frame of it.
        if (pos + HeaderLength > static_cast<std::uint64_t>(TagSize))
            break;
        std::array<unsigned char, HeaderLength> frame{};
        if (file.ReadAt(pos, frame.data(), HeaderLength) != HeaderLength)
            break;
        if (frame[0] < 'A' || frame[0] > 'Z')
            break;
        const std::uint64_t p = pos + HeaderLength;
        // All 32 bits of the size count; read as unsigned, so no size can move us backwards.
        const std::uint64_t s = (std::uint64_t{frame[4]} << 24) | (std::uint64_t{frame[5]} << 16) |
                                (std::uint64_t{frame[6]} << 8) | frame[7];
        std::string content(SlotLength, '\0');
        const std::size_t want = s < SlotLength ? static_cast<std::size_t>(s) : SlotLength;
        if (want > 0 && file.ReadAt(p, content.data(), want) != want)
            break; // the frame runs past the end of the file
        // A size larger than the tag (damaged, or made up) would hand us the audio after it: the
        // content ends where the tag does.
        const std::uint64_t inTag = static_cast<std::uint64_t>(TagSize) - p;
        if (want > inTag)
            std::fill(content.begin() + static_cast<std::ptrdiff_t>(inTag), content.end(), '\0');
        const std::string_view id(reinterpret_cast<const char*>(frame.data()), 4);
        for (std::size_t k = 0; k < SlotCount; ++k) {
            if (id == FrameIds[k]) {
                slots[k] = std::move(content);
                break;
            }
        }
        pos = p + s;
    }

    Title = Trim(slots[sTitle]);
    Artist = Trim(slots[sArtist]);
    Album = Trim(slots[sAlbum]);
    Year = Trim(slots[sYear]);
    Composer = Trim(slots[sComposer]);
    Encoder = Trim(slots[sEncoder]);
    RightsNotice = Trim(slots[sRights]);
    Language = Trim(slots[sLanguage]);

    std::string track = Trim(slots[sTrack]);
    track = track.substr(0, track.find('/'));
    TrackNumber = static_cast<std::uint8_t>(static_cast<std::uint32_t>(TextToInt32(track)) & 0xFFu);

    Genre = Trim(slots[sGenre]);
    if (const std::size_t paren = Genre.rfind(')'); paren != std::string::npos)
        Genre.erase(0, paren + 1);

    std::string_view comment(slots[sComment]);
    comment.remove_prefix(std::min<std::size_t>(4, comment.size()));
    Comment = Trim(AfterFirstNul(comment));

    std::string_view link(slots[sLink]);
    link.remove_prefix(std::min<std::size_t>(1, link.size()));
    Link = Trim(AfterFirstNul(link));
    return true;
}

} // namespace kelvaton
