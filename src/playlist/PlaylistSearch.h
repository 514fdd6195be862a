#pragma once
// The incremental search of the find box over the playlist's Songs texts.

#include <optional>
#include <string_view>
#include <vector>

#include "playlist/PlaylistEntry.h"

namespace kelvaton {

// True when the row's Songs text, with only A ... Z turned into lower case, contains needle. The
// find box lowers every letter it is given, so an upper-case accented letter never matches.
bool SongsContains(const PlaylistEntry& row, std::string_view needle);

// KeresEditChange: the row to select for the box's text, given the selected row (-1 for none):
// row 0 for an empty text, else the matching row with the smallest index at or after the selected
// one (row 0 when none is selected); nullopt when the list is empty or no row there matches, and the
// selection then stays as it is.
std::optional<std::size_t> FindRow(const std::vector<PlaylistEntry>& rows, int selected,
                                   std::string_view text);

// KeresEditKeyUp's Page Down: the selection afterwards. On the last row nothing changes; otherwise
// the selection moves to the next row (row 0 when none) and FindRow searches from there.
int PageDownSelection(const std::vector<PlaylistEntry>& rows, int selected, std::string_view text);

} // namespace kelvaton
