#pragma once
// Sorting and renumbering of the playlist rows.

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "playlist/PlaylistEntry.h"

namespace kelvaton {

// The items of the sort menu, in menu order, with the field each sorts by (the SortKey).
struct SortMenuItem {
    std::string_view Caption;
    int SortKey;
};
inline constexpr std::array<SortMenuItem, 5> SortMenuItems{
    {{"Artist", 2}, {"Title", 3}, {"Read", 7}, {"Time", 6}, {"File name", 0}}};

// Byte by byte, with A ... Z taken as a ... z and every other byte by its code; the first difference
// decides, and a text that is the beginning of the other comes first. <0, 0 or >0.
int CompareText(std::string_view a, std::string_view b);

// CompareText of field sortKey (0 ... 7) of the two rows.
int LwCompare(const PlaylistEntry& a, const PlaylistEntry& b, int sortKey);

// Sorts the rows in ascending LwCompare order; rows that compare equal keep their order. Returns
// where each row came from: row i after the sort was row result[i] before it (so a caller can keep
// its selection on the same entry). Throws std::out_of_range for a sortKey outside 0 ... 7.
std::vector<std::size_t> SortRows(std::vector<PlaylistEntry>& rows, int sortKey);

// Renumbers: Number of row i becomes the 4-wide text of i + 1; LoadNumber is left alone.
void Atszamoz(std::vector<PlaylistEntry>& rows);

} // namespace kelvaton
