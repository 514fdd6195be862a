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
    PlaylistField SortKey;
};
inline constexpr std::array<SortMenuItem, 5> SortMenuItems{{{"Artist", PlaylistField::Artist},
                                                            {"Title", PlaylistField::Title},
                                                            {"Read", PlaylistField::LoadNumber},
                                                            {"Time", PlaylistField::Time},
                                                            {"File name", PlaylistField::Path}}};

// The sort menu's "Album" item, after the items above: it sorts by no single field, so its SortKey
// lies beyond the fields' numbers.
inline constexpr int AlbumSortKey = 8;

// Byte by byte, with A ... Z taken as a ... z and every other byte by its code; the first difference
// decides, and a text that is the beginning of the other comes first. <0, 0 or >0.
int CompareText(std::string_view a, std::string_view b);

// CompareText of field sortKey of the two rows.
int LwCompare(const PlaylistEntry& a, const PlaylistEntry& b, PlaylistField sortKey);

// Sorts the rows in ascending LwCompare order; rows that compare equal keep their order. Returns
// where each row came from: row i after the sort was row result[i] before it (so a caller can keep
// its selection on the same entry). Throws std::out_of_range for a sortKey that names no field.
std::vector<std::size_t> SortRows(std::vector<PlaylistEntry>& rows, PlaylistField sortKey);

// Album order, so that each album plays in its own order: the album artist (the row's artist where
// none is known), the album, the disc, the track (CompareText for texts, numbers as numbers, unknown
// ones first), then the path. <0, 0 or >0.
int AlbumCompare(const PlaylistEntry& a, const PlaylistEntry& b);
// As SortRows, in AlbumCompare order.
std::vector<std::size_t> SortRowsByAlbum(std::vector<PlaylistEntry>& rows);

// Renumbers: Number of row i becomes the 4-wide text of i + 1; LoadNumber is left alone.
void Atszamoz(std::vector<PlaylistEntry>& rows);

} // namespace kelvaton
