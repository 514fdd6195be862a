// Fuzzes the ID3v1 reader with whole files held in memory.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tags/ID3v1.h"

// Feeds the input to LoadTag as a file in memory and aborts when the result breaks a rule, which
// the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvaton::MemoryByteSource file(std::string_view(reinterpret_cast<const char*>(data), size));
    kelvaton::TID3v1 tag;
    const bool read = tag.LoadTag(file);
    // Loading must succeed from 128 bytes up, tag or no tag.
    if (read != (size >= 128))
        std::abort();
    if (tag.Title.size() > 30 || tag.Artist.size() > 30 || tag.Album.size() > 30 || tag.Year.size() > 4 ||
        tag.Comment.size() > 30 || (tag.Version == 2 && tag.Comment.size() > 28))
        std::abort();
    if (!tag.Present && (!tag.Title.empty() || tag.GenreIndex != 255))
        std::abort();
    return 0;
}
