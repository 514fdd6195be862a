// Removing and moving chosen rows: which rows end where, and where an index lands after a removal.

#include "playlist/Playlist.h"
#include "playlist/PlaylistRows.h"

#include <gtest/gtest.h>

namespace kelvaton::test {
namespace {

// One row per letter of `paths`, its Path the letter.
std::vector<PlaylistEntry> Letters(const std::string& paths) {
    std::vector<PlaylistEntry> rows;
    for (char c : paths) {
        PlaylistEntry e;
        e.Path = std::string(1, c);
        rows.push_back(e);
    }
    return rows;
}

std::string Order(const std::vector<PlaylistEntry>& rows) {
    std::string s;
    for (const PlaylistEntry& e : rows)
        s += e.Path;
    return s;
}

// The map must say where each row went: the row that stood at i is found at result[i].
void ExpectMapMatches(const std::string& before, const std::vector<PlaylistEntry>& after,
                      const std::vector<int>& to, const std::string& what) {
    ASSERT_EQ(to.size(), before.size()) << what;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (to[i] < 0) {
            EXPECT_EQ(Order(after).find(before[i]), std::string::npos) << what << ": " << before[i];
            continue;
        }
        ASSERT_LT(static_cast<std::size_t>(to[i]), after.size()) << what;
        EXPECT_EQ(after[static_cast<std::size_t>(to[i])].Path, std::string(1, before[i])) << what;
    }
}

TEST(PlaylistRows, RemoveMoveAndShiftTable) {
    enum class Op { Remove, Move, Up, Down };
    struct Case {
        const char* What;
        Op Kind;
        std::vector<int> Chosen;
        int Before; // Move only
        std::string After;
    };
    const Case cases[] = {
        {"remove two apart", Op::Remove, {1, 3}, 0, "acef"},
        {"remove first and last", Op::Remove, {5, 0}, 0, "bcde"},
        {"remove all", Op::Remove, {0, 1, 2, 3, 4, 5}, 0, ""},
        {"remove nothing", Op::Remove, {}, 0, "abcdef"},
        {"repeats and strangers ignored", Op::Remove, {2, 2, -1, 9}, 0, "abdef"},
        {"move one down", Op::Move, {1}, 4, "acdbef"},
        {"move one to the top", Op::Move, {4}, 0, "eabcdf"},
        {"move to the end", Op::Move, {0, 2}, 6, "bdefac"},
        {"move two apart together", Op::Move, {1, 4}, 3, "acbedf"},
        {"gap inside the chosen block", Op::Move, {2, 3}, 3, "abcdef"},
        {"gap beyond the end is the end", Op::Move, {0}, 99, "bcdefa"},
        {"up one", Op::Up, {3}, 0, "abdcef"},
        {"up a block", Op::Up, {2, 3}, 0, "acdbef"},
        {"up two apart", Op::Up, {1, 4}, 0, "bacedf"},
        {"up at the top stays, the row behind it too", Op::Up, {0, 1, 3}, 0, "abdcef"},
        {"down one", Op::Down, {0}, 0, "bacdef"},
        {"down at the bottom stays", Op::Down, {4, 5}, 0, "abcdef"},
        {"down packs against the bottom", Op::Down, {2, 5}, 0, "abdcef"},
    };
    for (const Case& c : cases) {
        const std::string before = "abcdef";
        std::vector<PlaylistEntry> rows = Letters(before);
        const std::vector<int> chosen = ChosenRows(c.Chosen, static_cast<int>(rows.size()));
        std::vector<int> to;
        switch (c.Kind) {
        case Op::Remove:
            to = RemoveRows(rows, chosen);
            break;
        case Op::Move:
            to = MoveRows(rows, chosen, c.Before);
            break;
        case Op::Up:
            to = ShiftRows(rows, chosen, -1);
            break;
        case Op::Down:
            to = ShiftRows(rows, chosen, +1);
            break;
        }
        EXPECT_EQ(Order(rows), c.After) << c.What;
        ExpectMapMatches(before, rows, to, c.What);
    }
}

TEST(PlaylistRows, AnIndexAfterARemovalLandsOnTheRowThatFollowedIt) {
    // Rows a b c d e f, b c and f removed: a d e stay at 0 1 2.
    std::vector<PlaylistEntry> rows = Letters("abcdef");
    const std::vector<int> to = RemoveRows(rows, {1, 2, 5});
    const std::pair<int, int> cases[] = {
        {0, 0}, // a stays first
        {1, 1}, // b removed: d followed it
        {2, 1}, // c removed: d
        {3, 1}, // d itself
        {4, 2}, // e
        {5, 3}, // f removed, nothing after it: the end
        {6, 3}, // past the end stays past the end
    };
    for (const auto& [index, expected] : cases)
        EXPECT_EQ(IndexAfterRemoval(to, index), expected) << index;
}

// The list renumbers as a sort does (Number from the position, LoadNumber kept) and tells its
// listener once; a move that changes nothing leaves the rows and their numbers alone.
TEST(PlaylistRows, TheListRenumbersAfterARemoveOrAMove) {
    struct Counter : PlaylistListener {
        int Resets = 0;
        void RowsAppended(int, int) override {}
        void RowsChanged(int, int, PlaylistField) override {}
        void RowsReset() override { ++Resets; }
        void BusyChanged() override {}
    } counter;
    Playlist list;
    for (int i = 1; i <= 5; ++i) {
        PlaylistEntry e;
        e.Path = std::to_string(i);
        e.Number = NumberText(i);
        e.LoadNumber = NumberText(i);
        list.Append(e);
    }
    list.SetListener(&counter);
    list.Remove({0, 2});
    ASSERT_EQ(list.Count(), 3);
    const char* const paths[] = {"2", "4", "5"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.Row(i).Path, paths[i]);
        EXPECT_EQ(list.Row(i).Number, NumberText(i + 1));
        EXPECT_EQ(list.Row(i).LoadNumber, NumberText(std::stoi(paths[i])));
    }
    list.Shift({2}, -1);
    EXPECT_EQ(list.Row(1).Path, "5");
    EXPECT_EQ(list.Row(1).Number, NumberText(2));
    EXPECT_EQ(counter.Resets, 2);
    list.Shift({0}, -1);
    list.Move({1}, 1);
    EXPECT_EQ(counter.Resets, 2) << "nothing moved";
    list.SetListener(nullptr);
}

} // namespace
} // namespace kelvaton::test
