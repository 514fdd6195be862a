#pragma once
// Writing the playlist as M3U8, the list other players and plain tools read: "#EXTM3U", then for each
// row "#EXTINF:SECONDS,Artist - Title" and the song's path on a line of its own. UTF-8, lines ended by
// LF, so that `grep -v '^#'` gives the paths.

#include "playlist/PlaylistEntry.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kelvaton {

// The file's text. SECONDS is the row's Time in whole seconds, -1 while unknown; the title is
// "Artist - Title", only the artist when there is no title, always UTF-8 (bytes that are not UTF-8
// read as Windows-1250, see Utf8OrCp1250). The path is written as it is, unless a
// reader would not get it back from a plain line (a line break or a byte that is no UTF-8 in it, a
// blank at either end, a leading "#"): then as a file:// URI.
std::string M3u8Text(const std::vector<PlaylistEntry>& rows);

// Replaces the file with M3u8Text(rows), the way every playlist file is replaced (AtomicFile.h).
// Throws FileError.
void WriteM3u8(const std::filesystem::path& file, const std::vector<PlaylistEntry>& rows);

} // namespace kelvaton
