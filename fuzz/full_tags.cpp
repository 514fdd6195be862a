// Fuzzes the full-tag reader: the input bytes are the whole file, written under each extension whose
// format TagLib picks by name (and one it must recognise by the bytes alone), then read for its tags
// and its front cover.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzTempFile.h"
#include "FuzzUtf8.h"
#include "tags/FullTags.h"

namespace {

const char* const Names[] = {"in.mp3",  "in.flac", "in.ogg", "in.opus", "in.m4a", "in.wv",
                             "in.aiff", "in.wav",  "in.ape", "in.mpc",  "in.tta", "in.unknown"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kelvaton::fuzz::ScratchFolder scratch;
    for (const char* name : Names) {
        const auto file = scratch.Write(name, data, size);
        const std::optional<kelvaton::FullTags> tags = kelvaton::ReadFullTags(file.string());
        const std::optional<kelvaton::CoverPicture> cover = kelvaton::ReadFrontCover(file.string());
        if (!tags)
            continue;
        // The row's texts and the side file take these as UTF-8.
        for (const std::string* text :
             {&tags->Title, &tags->Artist, &tags->Album, &tags->AlbumArtist, &tags->Genre})
            if (!kelvaton::fuzz::ValidUtf8(*text))
                std::abort();
        // Both readers look at the same pictures of the same bytes.
        if (tags->HasCover != cover.has_value())
            std::abort();
        if (cover && (cover->Data.empty() || cover->Data.size() > size))
            std::abort();
        if (tags->Track > 999'999 || tags->Disc > 999'999)
            std::abort();
    }
    return 0;
}
