#pragma once
// Shuffle: each row once per pass, in a new random order each pass, and a history of what was
// played for going back and forth.
//
// The list may change at any moment (rows added, removed, moved, sorted, the whole list replaced),
// so nothing here holds an index: a row is known by its key (its path and the number it got when it
// was added, which neither sorting nor moving changes), and every question is asked with the rows as
// they are now. Two rows with the same key (the same entry twice in a list file) count as two rows.
//
// Main thread only (the window's); not thread-safe.

#include "playlist/PlaylistEntry.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvaton {

class PlayOrder {
public:
    using Rows = std::vector<PlaylistEntry>;

    // The same seed gives the same orders (for tests); the program seeds from the system.
    explicit PlayOrder(std::uint32_t seed = std::random_device{}());

    // What identifies a row while the list changes around it.
    static std::string Key(const PlaylistEntry& row);

    // Row `row` of rows starts playing, however it was chosen (a double-click, Play, the end of the
    // previous row, Next, Previous). It counts as played in this pass. Unless it is the history's
    // current entry (the row Next or Back just chose, or Play on the same row again), it becomes
    // the newest entry, and what lay ahead of the current entry is dropped. An index that is no row
    // is ignored.
    void Started(const Rows& rows, int row);

    // The row to play after the current one: the next entry of the history when Back went back
    // (the cursor moves on to it), else a row not yet played in this pass, at random. Nothing when
    // every row has been played in this pass: the pass is complete.
    std::optional<int> Next(const Rows& rows);

    // The row Next() would give now, without moving on: a random pick is made once and kept, and
    // Next() gives it while it is in the list and unplayed. Nothing when the pass is complete.
    std::optional<int> Upcoming(const Rows& rows);

    // Forgets what this pass played and picks the first row of the new pass at random, a row other
    // than row `current` when there is another one; the row UpcomingPass() chose, while it is in
    // the list. Nothing for an empty list.
    std::optional<int> StartPass(const Rows& rows, int current);

    // The row StartPass() would open the next pass with, without starting it: a random pick (not
    // row `current` when there is another one) made once and kept, so that the end of a pass can
    // be prepared ahead like any other step. Nothing for an empty list.
    std::optional<int> UpcomingPass(const Rows& rows, int current);

    // Moves back to the history entry before the current one whose row is still in the list (the
    // entries in between, of rows gone, are dropped); its row, or nothing when there is none.
    std::optional<int> Back(const Rows& rows);
    // Whether Back would find a row.
    bool CanGoBack(const Rows& rows) const;

    // Forgets what this pass played and the next pass's kept first row (the history stays).
    void NewPass() {
        Played.clear();
        PassPick.clear();
    }
    // How many rows of the list have been played in this pass.
    int PlayedInPass(const Rows& rows) const;

    // Entries kept for going back; older ones are forgotten.
    static constexpr std::size_t HistoryLimit = 10000;

private:
    // Of the unplayed rows, the first with the key Upcoming() chose; -1 for none.
    int Picked(const Rows& rows, const std::vector<int>& unplayed) const;
    // The rows that may open a new pass: every row but those with row `current`'s key, when others
    // are left.
    static std::vector<int> PassCandidates(const Rows& rows, int current);
    // The indices of the rows not yet played in this pass.
    std::vector<int> Unplayed(const Rows& rows) const;
    // Each key of the list with its first row.
    static std::unordered_map<std::string, int> FirstRows(const Rows& rows);
    // The first row with this key, or -1.
    static int Find(const std::unordered_map<std::string, int>& rows, const std::string& key);

    std::mt19937 Random;
    std::map<std::string, int> Played; // key -> how many of its rows were played in this pass
    std::deque<std::string> History;   // keys, oldest first
    std::size_t Cursor = 0;            // the current entry; History.size() when there is none
    std::string Pick;                  // the key Upcoming() chose at random, for Next() to keep
    std::string PassPick;              // the key UpcomingPass() chose, for StartPass() to keep
};

} // namespace kelvaton
