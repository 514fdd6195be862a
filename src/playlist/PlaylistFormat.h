#pragma once
// Which layout a playlist file has, told by the end of its name: our own eight-line layout for any
// name but those of the common formats other players write.

#include <filesystem>

namespace kelvaton {

enum class PlaylistFormat {
    Lst,  // our own layout (any other name)
    M3u,  // .m3u: UTF-8 when it decodes as such, Windows-1250 otherwise
    M3u8, // .m3u8: UTF-8
    Pls,  // .pls
    Xspf, // .xspf
};

// By the name's extension, in any letter case.
PlaylistFormat FormatOfName(const std::filesystem::path& file);

// A playlist file of another program (M3U, M3U8, PLS, XSPF).
inline bool IsForeignPlaylist(const std::filesystem::path& file) {
    return FormatOfName(file) != PlaylistFormat::Lst;
}

} // namespace kelvaton
