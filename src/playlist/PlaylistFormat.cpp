/*
 * Picks the layout from the last extension alone, without opening the file.
 */
#include "playlist/PlaylistFormat.h"

#include <string>

namespace kelvaton {

PlaylistFormat FormatOfName(const std::filesystem::path& file) {
    // A name without an extension, or one that is only ".m3u", gives an empty text here and so
    // Lst.
    std::string ext = file.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (ext == ".m3u")
        return PlaylistFormat::M3u;
    if (ext == ".m3u8")
        return PlaylistFormat::M3u8;
    if (ext == ".pls")
        return PlaylistFormat::Pls;
    if (ext == ".xspf")
        return PlaylistFormat::Xspf;
    return PlaylistFormat::Lst;
}

} // namespace kelvaton
