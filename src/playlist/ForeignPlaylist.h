#pragma once
// Reading the playlist files other programs write: M3U and M3U8, PLS, XSPF. What they give is the
// list of songs' paths; the rows are then built from the files themselves, as "Add file" builds them.
// Entries that are not local files are counted and left out, never opened.

#include "playlist/PlaylistFormat.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaton {

struct ForeignEntries {
    std::vector<std::string> Paths; // the local files, absolute, in the list's order
    std::size_t Skipped = 0;        // entries that are not local files
};

// How the bytes of an M3U file are read: .m3u8 is UTF-8; a .m3u is UTF-8 when it decodes as such (or
// begins with a UTF-8 byte-order mark) and Windows-1250 otherwise.
enum class M3uText { Utf8, Utf8OrCp1250 };

// M3U: one entry per line; lines beginning with "#" (#EXTM3U, #EXTINF and the rest) and blank lines are
// no entries. folder: the list's own folder, absolute.
ForeignEntries ReadM3u(std::string_view bytes, const std::filesystem::path& folder, M3uText text);

// PLS: the FileN= keys of its [playlist] section (or of a file without sections), in the order of N,
// whatever order and gaps the file has; of keys with the same N the last counts. UTF-8.
ForeignEntries ReadPls(std::string_view bytes, const std::filesystem::path& folder);

// XSPF: the <location> of each <track> of <playlist><trackList>, with or without the XSPF namespace;
// of several locations of a track the first local one. Throws FileError
// "not a valid XSPF file (REASON, line N)" for a text that is no well-formed XML.
ForeignEntries ReadXspf(std::string_view bytes, const std::filesystem::path& folder);

// The file read in its format (not PlaylistFormat::Lst). Throws FileError "Cannot read file PATH: ...".
ForeignEntries ReadForeignPlaylist(const std::filesystem::path& file);

} // namespace kelvaton
