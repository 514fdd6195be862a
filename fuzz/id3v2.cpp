// Fuzzes the ID3v2 reader with whole files held in memory.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tags/ID3v2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvaton::MemoryByteSource file(std::string_view(reinterpret_cast<const char*>(data), size));
    kelvaton::TID3v2 tag;
    const bool read = tag.LoadTag(file);
    // The result hangs on length alone: 9 bytes must give false and 10 must give true, whether or
    // not those bytes hold a tag.
    if (read != (size >= 10))
        std::abort();
    // The sign is tested before the cast, which would turn a negative size into a huge one. Zero
    // passes and skips the second read below.
    if (tag.TagSize < 0 || static_cast<std::size_t>(tag.TagSize) > size)
        std::abort();
    // The limit counts bytes, not characters: 250 pass, 251 abort.
    for (const std::string* s : {&tag.Title, &tag.Artist, &tag.Album, &tag.Year, &tag.Genre, &tag.Comment,
                                 &tag.Composer, &tag.Encoder, &tag.RightsNotice, &tag.Language, &tag.Link})
        if (s->size() > 250)
            std::abort();
    // Nothing after the tag is read: other bytes there (as many) give the same fields.
    if (tag.TagSize > 0) {
        std::string other(reinterpret_cast<const char*>(data), size);
        // Inverting changes every byte for certain, where a fixed filler could match what was
        // there. With TagSize 20 and size 25, bytes 20 to 24 flip; with TagSize equal to size none
        // do, and the comparison only checks that a second read repeats the first.
        for (std::size_t i = static_cast<std::size_t>(tag.TagSize); i < size; ++i)
            other[i] = static_cast<char>(~other[i]);
        kelvaton::MemoryByteSource otherFile(other);
        kelvaton::TID3v2 again;
        again.LoadTag(otherFile);
        if (again.Title != tag.Title || again.Artist != tag.Artist || again.Album != tag.Album ||
            again.TrackNumber != tag.TrackNumber || again.Year != tag.Year || again.Genre != tag.Genre ||
            again.Comment != tag.Comment || again.Composer != tag.Composer || again.Encoder != tag.Encoder ||
            again.RightsNotice != tag.RightsNotice || again.Language != tag.Language ||
            again.Link != tag.Link)
            std::abort();
    }
    (void)kelvaton::TextToInt32(std::string(reinterpret_cast<const char*>(data), size < 64 ? size : 64));
    return 0;
}
