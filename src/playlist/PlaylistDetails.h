#pragma once
// The rows' details (track and disc numbers, album artist, year, genre, whether there is a cover)
// kept beside a playlist file, since the eight lines of a row leave no room for them: NAME.details
// beside NAME, UTF-8 text a person can read:
//
//   kelvaton-details 1
//   PATH<TAB>TRACK<TAB>DISC<TAB>YEAR<TAB>COVER<TAB>ALBUM ARTIST<TAB>GENRE
//
// one line (ending in LF; a CR before it is passed over) per row that has any, keyed by the row's path; "\\",
// "\t", "\n" and "\r" in the texts are written as those two-character escapes. Rows of the list whose path
// has no line keep empty details, and a line whose path names no row is of no use: a side file that was lost,
// moved or edited costs the album order its numbers, never a row.

#include "playlist/PlaylistEntry.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaton {

std::filesystem::path DetailsFileOf(const std::filesystem::path& list);

std::string EncodeDetails(const std::vector<PlaylistEntry>& rows);
// Gives each row the details of its path's line; damaged lines are passed over.
void DecodeDetails(std::string_view text, std::vector<PlaylistEntry>& rows);

// Written after the list itself, when any row has details; when none has, a side file of ours left by
// an earlier save is removed. Throws FileError.
void WriteDetails(const std::filesystem::path& list, const std::vector<PlaylistEntry>& rows);
// Fills the rows' details from the list's side file; a missing or unreadable one leaves them empty.
// Never throws for the file's sake.
void ReadDetails(const std::filesystem::path& list, std::vector<PlaylistEntry>& rows) noexcept;

} // namespace kelvaton
