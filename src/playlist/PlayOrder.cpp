/*
 * Answers each question by mapping stored keys onto the rows passed in, so no index outlives a
 * call. Next() and Back() return a row and at most move Cursor or drop entries of rows that are
 * gone; a randomly drawn row enters History and Played only when Started() is called with it.
 * Upcoming() and UpcomingPass() store their random choice, which Next() and StartPass() then
 * prefer, so a row prepared ahead is the one played. When Next() gives nothing, StartPass() can
 * open another pass.
 */
#include "playlist/PlayOrder.h"

namespace kelvaton {

PlayOrder::PlayOrder(std::uint32_t seed) : Random(seed) {}

std::string PlayOrder::Key(const PlaylistEntry& row) {
    // A path holds no NUL byte, so the two parts cannot run into each other.
    return row.Path + '\0' + row.LoadNumber;
}

std::unordered_map<std::string, int> PlayOrder::FirstRows(const Rows& rows) {
    std::unordered_map<std::string, int> first;
    // try_emplace keeps an existing entry, so of rows with the same key the lowest index wins.
    for (std::size_t i = 0; i < rows.size(); ++i)
        first.try_emplace(Key(rows[i]), static_cast<int>(i));
    return first;
}

int PlayOrder::Find(const std::unordered_map<std::string, int>& rows, const std::string& key) {
    const auto it = rows.find(key);
    return it == rows.end() ? -1 : it->second;
}

std::vector<int> PlayOrder::Unplayed(const Rows& rows) const {
    // Of the rows sharing a key, the first ones count as the played ones.
    std::map<std::string, int> seen;
    std::vector<int> unplayed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string key = Key(rows[i]);
        const auto played = Played.find(key);
        // seen counts the earlier rows with this key. With two such rows and a played count of 1,
        // the first compares 0 >= 1 and is left out, the second 1 >= 1 and is listed.
        if (seen[key]++ >= (played == Played.end() ? 0 : played->second))
            unplayed.push_back(static_cast<int>(i));
    }
    return unplayed;
}

int PlayOrder::PlayedInPass(const Rows& rows) const {
    // Counted from the rows as they are now, so songs played and since removed from the list do
    // not add to it.
    return static_cast<int>(rows.size() - Unplayed(rows).size());
}

void PlayOrder::Started(const Rows& rows, int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size())
        return;
    const std::string key = Key(rows[static_cast<std::size_t>(row)]);
    if (Cursor < History.size() && History[Cursor] == key) {
        // Back, Next through the history, or Play again: the entry is there already. It may have
        // been played in an earlier pass; now it is heard in this one.
        if (Played[key] == 0)
            Played[key] = 1;
        return;
    }
    // With history A B C and the cursor on A, starting D leaves A D. An empty history skips this,
    // as there is no current entry.
    if (Cursor < History.size())
        History.erase(History.begin() + static_cast<std::ptrdiff_t>(Cursor) + 1, History.end());
    History.push_back(key);
    if (History.size() > HistoryLimit)
        History.pop_front();
    // Set after the trimming, since pop_front shifts every index down by one.
    Cursor = History.size() - 1;
    ++Played[key];
}

std::optional<int> PlayOrder::Next(const Rows& rows) {
    const auto present = FirstRows(rows);
    // Entries ahead exist only after going back. Those whose rows are gone are erased until one is
    // found, and Cursor moves only onto an entry that has a row.
    while (Cursor + 1 < History.size()) {
        const int row = Find(present, History[Cursor + 1]);
        if (row >= 0) {
            ++Cursor;
            return row;
        }
        History.erase(History.begin() + static_cast<std::ptrdiff_t>(Cursor) + 1);
    }
    const std::vector<int> unplayed = Unplayed(rows);
    if (unplayed.empty())
        return std::nullopt;
    // A choice announced by Upcoming() comes before a new draw, and is cleared once used.
    if (const int picked = Picked(rows, unplayed); picked >= 0) {
        Pick.clear();
        return picked;
    }
    // Both bounds are inclusive; the return above for an empty list keeps size() - 1 from wrapping
    // around.
    std::uniform_int_distribution<std::size_t> pick(0, unplayed.size() - 1);
    return unplayed[pick(Random)];
}

int PlayOrder::Picked(const Rows& rows, const std::vector<int>& unplayed) const {
    if (Pick.empty())
        return -1;
    for (const int row : unplayed)
        if (Key(rows[static_cast<std::size_t>(row)]) == Pick)
            return row;
    return -1;
}

std::optional<int> PlayOrder::Upcoming(const Rows& rows) {
    const auto present = FirstRows(rows);
    // Mirrors the search in Next() but passes over missing rows without erasing them or moving
    // Cursor.
    for (std::size_t i = Cursor + 1; i < History.size(); ++i)
        if (const int row = Find(present, History[i]); row >= 0)
            return row;
    const std::vector<int> unplayed = Unplayed(rows);
    if (unplayed.empty())
        return std::nullopt;
    if (const int picked = Picked(rows, unplayed); picked >= 0)
        return picked;
    std::uniform_int_distribution<std::size_t> pick(0, unplayed.size() - 1);
    const int row = unplayed[pick(Random)];
    // Stored as a key, so sorting or moving rows before Next() is called does not change the
    // choice.
    Pick = Key(rows[static_cast<std::size_t>(row)]);
    return row;
}

std::vector<int> PlayOrder::PassCandidates(const Rows& rows, int current) {
    // The song just heard does not open the new pass when there is another one to choose.
    std::vector<int> candidates;
    // An index outside the list, such as -1, excludes nothing, and every row is a candidate.
    const bool known = current >= 0 && static_cast<std::size_t>(current) < rows.size();
    const std::string avoid = known ? Key(rows[static_cast<std::size_t>(current)]) : std::string();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!known || Key(rows[i]) != avoid)
            candidates.push_back(static_cast<int>(i));
    // Reached when all rows share the current key, as in a list of one song; that song then opens
    // the pass again.
    if (candidates.empty() && !rows.empty())
        candidates.push_back(0);
    return candidates;
}

std::optional<int> PlayOrder::StartPass(const Rows& rows, int current) {
    // Copied first because NewPass() clears PassPick.
    const std::string kept = PassPick;
    NewPass();
    if (!kept.empty())
        if (const int row = Find(FirstRows(rows), kept); row >= 0)
            return row;
    const std::vector<int> candidates = PassCandidates(rows, current);
    if (candidates.empty())
        return std::nullopt;
    std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
    return candidates[pick(Random)];
}

std::optional<int> PlayOrder::UpcomingPass(const Rows& rows, int current) {
    // A kept choice whose row has left the list is passed over here and replaced by a new draw
    // below.
    if (!PassPick.empty())
        if (const int row = Find(FirstRows(rows), PassPick); row >= 0)
            return row;
    const std::vector<int> candidates = PassCandidates(rows, current);
    if (candidates.empty())
        return std::nullopt;
    std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
    const int row = candidates[pick(Random)];
    PassPick = Key(rows[static_cast<std::size_t>(row)]);
    return row;
}

std::optional<int> PlayOrder::Back(const Rows& rows) {
    // True only while the history is empty, when there is no current entry to go back from.
    if (Cursor >= History.size())
        return std::nullopt;
    const auto present = FirstRows(rows);
    while (Cursor > 0) {
        const int row = Find(present, History[Cursor - 1]);
        if (row >= 0) {
            --Cursor;
            return row;
        }
        // Erasing before the cursor shifts the current entry down, so Cursor follows it. With A X
        // C, cursor 2 and X gone, this leaves A C with cursor 1, still on C; the next round finds
        // A.
        History.erase(History.begin() + static_cast<std::ptrdiff_t>(Cursor) - 1);
        --Cursor;
    }
    return std::nullopt;
}

bool PlayOrder::CanGoBack(const Rows& rows) const {
    if (Cursor >= History.size())
        return false;
    const auto present = FirstRows(rows);
    // Counts down to 1 and reads i - 1, because an unsigned index could not drop below 0 to end
    // the loop. Nothing is erased, unlike in Back().
    for (std::size_t i = Cursor; i > 0; --i)
        if (Find(present, History[i - 1]) >= 0)
            return true;
    return false;
}

} // namespace kelvaton
