#include "playlist/M3uWriter.h"

#include "playlist/AtomicFile.h"
#include "playlist/EntryLocation.h"
#include "playlist/ForeignText.h"
#include "playlist/SongTime.h"

namespace kelvaton {
namespace {

// Each CR or LF becomes one blank, so a title with a line break cannot spill onto a line that
// would be read as a path.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// True when a reader gets exactly this path back from a line holding it.
bool PlainLineKeeps(const std::string& path) {
    // The leading "/" also rules out "#", which would make the line a comment.
    return !path.empty() && path[0] == '/' && path.find_first_of("\r\n") == std::string::npos &&
           TrimBlanks(path).size() == path.size() && IsUtf8(path);
}

} // namespace

std::string M3u8Text(const std::vector<PlaylistEntry>& rows) {
    std::string text = "#EXTM3U\n";
    for (const PlaylistEntry& row : rows) {
        const auto seconds = SongTimeSeconds(row.Time);
        text += "#EXTINF:" + (seconds ? std::to_string(*seconds) : std::string("-1")) + ",";
        // Rows read from our own list files keep whatever bytes those held; the format is UTF-8.
        text += OneLine(Utf8OrCp1250(row.Title.empty() ? row.Artist : row.Artist + " - " + row.Title));
        text += '\n';
        // The extended lines other players read for the album: name, album artist and genre, where
        // the tags gave them.
        if (row.Album != UnknownAlbum && !row.Album.empty())
            text += "#EXTALB:" + OneLine(Utf8OrCp1250(row.Album)) + '\n';
        if (!row.Details.AlbumArtist.empty())
            text += "#EXTART:" + OneLine(Utf8OrCp1250(row.Details.AlbumArtist)) + '\n';
        if (!row.Details.Genre.empty())
            text += "#EXTGENRE:" + OneLine(Utf8OrCp1250(row.Details.Genre)) + '\n';
        const bool absolute = !row.Path.empty() && row.Path[0] == '/';
        text += absolute && !PlainLineKeeps(row.Path) ? FileUriOf(row.Path) : OneLine(row.Path);
        text += '\n';
    }
    return text;
}

void WriteM3u8(const std::filesystem::path& file, const std::vector<PlaylistEntry>& rows) {
    WriteFileAtomically(file, M3u8Text(rows));
}

} // namespace kelvaton
