#include "playlist/EntryLocation.h"
#include "playlist/ForeignPlaylist.h"
#include "playlist/ForeignText.h"
#include "playlist/RowBuilder.h"

namespace kelvaton {

ForeignEntries ReadM3u(std::string_view bytes, const std::filesystem::path& folder, M3uText text) {
    bool marked = false;
    const std::string_view body = WithoutByteOrderMark(bytes, marked);
    // Older players wrote .m3u files in the system's code page: here the Central European one the tags
    // are read in as well.
    const std::string utf8 =
        text == M3uText::Utf8OrCp1250 && !marked && !IsUtf8(body) ? Cp1250ToUtf8(body) : std::string(body);
    ForeignEntries entries;
    for (const std::string_view line : TextLines(utf8)) {
        const std::string_view entry = TrimBlanks(line);
        if (entry.empty() || entry[0] == '#')
            continue;
        if (auto path = LocalPathOfEntry(entry, folder, EntryForm::Path))
            entries.Paths.push_back(std::move(*path));
        else
            ++entries.Skipped;
    }
    return entries;
}

} // namespace kelvaton
