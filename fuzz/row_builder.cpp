// Fuzzes row building from the tags of an added file: the input bytes are the whole file. One builder
// serves every input, as one serves a whole "Add dir" batch, so nothing may carry over between files.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzTempFile.h"
#include "FuzzUtf8.h"
#include "playlist/RowBuilder.h"

namespace {} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kelvaton::fuzz::ScratchFolder scratch;
    static kelvaton::RowBuilder builder;
    static kelvaton::RowBuilder fullBuilder(true);
    const auto file = scratch.Write("Some Artist - Song.mp3", data, size);

    const auto mode = size % 2 ? kelvaton::AddMode::File : kelvaton::AddMode::Dir;
    const kelvaton::PlaylistEntry row = builder.Build(file.string(), 7, mode);
    if (!row.Details.Empty())
        std::abort(); // the rules alone know no details

    // With the full tags on, what the rules gave stays and only empty texts are filled: whole, but a
    // kilobyte at most, UTF-8, on one line.
    const kelvaton::PlaylistEntry full = fullBuilder.Build(file.string(), 7, mode);
    if (full.Songs != full.Artist + " - " + full.Title || (!row.Title.empty() && full.Title != row.Title))
        std::abort();
    for (const std::string* text :
         {&full.Artist, &full.Title, &full.Album, &full.Details.AlbumArtist, &full.Details.Genre})
        if (!kelvaton::fuzz::ValidUtf8(*text) || text->size() > 1024 ||
            text->find_first_of("\r\n") != std::string::npos)
            std::abort();

    if (row.Path != file.string() || row.Number != "   7" || row.LoadNumber != "   7" ||
        row.Time != kelvaton::TimePlaceholder || row.Songs != row.Artist + " - " + row.Title)
        std::abort();
    // The texts come from Windows-1250 bytes: always valid UTF-8, at most 30 characters of 3 bytes.
    for (const std::string* text : {&row.Artist, &row.Title, &row.Album}) {
        if (!kelvaton::fuzz::ValidUtf8(*text) || text->size() > 90)
            std::abort();
        // A line break inside a text would split the row's line in the playlist file and shift every
        // row after it when the list is loaded again.
        if (text->find_first_of("\r\n") != std::string::npos)
            std::abort();
    }
    return 0;
}
