#pragma once
// Building a playlist row from the tags of an audio file ("Add file" and "Add dir").

#include <string>
#include <string_view>

#include "playlist/PlaylistEntry.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2.h"

namespace kelvaton {

// How a file was added: "Add file" shows a file name without its last four characters (the
// extension) where no artist is known, "Add dir" the whole name.
enum class AddMode { File, Dir };

// The text of Windows-1250 (Central European) bytes in UTF-8; the code page's five unassigned bytes
// become U+FFFD.
std::string Cp1250ToUtf8(std::string_view cp1250);

// One per "Add file" or "Add dir" press: it keeps the two tag readers for the whole batch. Used on
// the main thread; Build blocks for the tag reads.
class RowBuilder {
public:
    // everyFormatAndTag: where the rules above leave the title, the album or the artist empty (the
    // artist then being the file name), the file's full tags (any format, any text encoding) fill
    // them, whole; and they give the row's details. Off: the rows are exactly the rules' alone.
    explicit RowBuilder(bool everyFormatAndTag = false) : FullTagsOn(everyFormatAndTag) {}

    // The row of one file with position number n: Title, Artist, Album from the tags by the
    // precedence rules (ID3v1 first, ID3v2 where it is empty or a numbered "Track"/"Sáv" title),
    // the file name where no artist is known, "Ismeretlen" where no album is; Time the nine-blank
    // placeholder; Number and LoadNumber the 4-wide text of n. Tag texts are converted from
    // Windows-1250 to UTF-8 once chosen, a file name that is not UTF-8 as Utf8OrCp1250 reads it;
    // Path is kept as given. A file whose tags cannot be read gets
    // its row all the same.
    PlaylistEntry Build(const std::string& path, long long n, AddMode mode);

private:
    TID3v1 Id3v1;
    TID3v2 Id3v2;
    bool FullTagsOn;
};

} // namespace kelvaton
