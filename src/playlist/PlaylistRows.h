#pragma once
// Removing and moving chosen rows of the playlist. Each operation returns where every row went:
// result[i] is the index afterwards of the row that stood at i, -1 when it was removed. Nothing here
// renumbers; the caller does, as a sort does.

#include "playlist/PlaylistEntry.h"

#include <vector>

namespace kelvaton {

// The chosen rows as the operations take them: ascending, without repeats, only rows of a list of
// count rows.
std::vector<int> ChosenRows(std::vector<int> rows, int count);

// Removes the chosen rows; the others keep their order.
std::vector<int> RemoveRows(std::vector<PlaylistEntry>& rows, const std::vector<int>& chosen);

// Takes the chosen rows out and puts them, in their order, into the gap before row `before` of the
// list as it was (0 ... count; count is the end). The other rows keep their order.
std::vector<int> MoveRows(std::vector<PlaylistEntry>& rows, const std::vector<int>& chosen, int before);

// One place up (step < 0) or down (step > 0): each chosen row changes places with the row beside it
// in that direction, unless there is none or it is chosen too. So a chosen row at the edge stays, as
// do the chosen rows packed against it, and a block of chosen rows moves as one.
std::vector<int> ShiftRows(std::vector<PlaylistEntry>& rows, const std::vector<int>& chosen, int step);

// Where an index lands after a removal with result `to`: a row that stays gives its new index; a
// removed row, or an index at or past the end, gives the place of the first row after it that stays
// (the new count when none does).
int IndexAfterRemoval(const std::vector<int>& to, int index);

} // namespace kelvaton
