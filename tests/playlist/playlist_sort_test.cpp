/*
 * Pins down the text order that playlist sorting rests on, then the sorting and the renumbering of
 * whole rows. CompareText is checked in both directions, and SortRows is run with the key of each
 * sort menu item over rows whose fields disagree in order. Keys are compared as text even where
 * they hold numbers or times, which is why padding and placeholders decide some of the results.
 */
#include "playlist/PlaylistSort.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace kelvaton::test {
namespace {

// Reduces a comparison result to -1, 0 or 1, so the table depends on the sign and not on the size
// of what CompareText returns.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(CompareText, Table) {
    struct Case {
        std::string A, B;
        int Expected;
    };
    const Case cases[] = {
        {"", "", 0},
        {"abc", "ABC", 0}, // A ... Z fold
        {"Abba", "abba", 0},
        {"a", "b", -1},
        {"B", "a", 1},
        {"ab", "abc", -1}, // a beginning comes first
        {"ABC", "ab", 1},
        {"", "a", -1},
        {"_", "B", -1}, // folded to lower case: '_' (95) < 'b' (98), though 'B' (66) < '_'
        {"[", "a", -1},
        {"\xC3\x89", "\xC3\xA9", -1}, // É and é are not folded: by code
        {"\xC3\xA9", "e", 1},         // accented letters after every ASCII letter
        {"Zebra", "apple", 1},
        {" 3:07.45", "         ", 1}, // the placeholder sorts first
        {":.", "99:59.99", 1},        // a failed measurement last
        {"10000", "9999", -1},
        {std::string("a\0b", 3), std::string("a\0c", 3), -1}, // NULs are ordinary bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(CompareText(c.A, c.B)), c.Expected) << '"' << c.A << "\" vs \"" << c.B << '"';
        // Swapping the arguments must flip the sign; a sort given a comparison without this
        // property has no defined order.
        EXPECT_EQ(Sign(CompareText(c.B, c.A)), -c.Expected) << '"' << c.B << "\" vs \"" << c.A << '"';
    }
}

PlaylistEntry Row(std::string path, std::string artist, std::string title, std::string time,
                  std::string load) {
    // The parameters are moved from, so Songs below has to be joined from the entry's own Artist
    // and Title.
    PlaylistEntry e;
    e.Path = std::move(path);
    e.Artist = std::move(artist);
    e.Title = std::move(title);
    e.Songs = e.Artist + " - " + e.Title;
    e.Time = std::move(time);
    e.LoadNumber = std::move(load);
    e.Number = "   0";
    return e;
}

// Hidden fields deliberately differ in order from the visible Songs text: sorting by Artist must
// not sort by Songs, and so on.
std::vector<PlaylistEntry> Rows() {
    std::vector<PlaylistEntry> rows{
        Row("/m/d.mp3", "beta", "Zulu", " 3:07.45", "   3"),
        Row("/m/a.mp3", "Alpha", "yankee", "         ", "10000"),
        Row("/m/C.mp3", "gamma", "X-ray", ":.", "9999"),
        Row("/m/b.mp3", "delta.mp3", "", "62:05.00", "   1"),
    };
    // Sorting by Songs would now put this row first, while sorting by Artist ("gamma") puts it
    // last, so a mix-up of the two keys shows.
    rows[2].Songs = "aaa first by Songs";
    return rows;
}

std::vector<std::string> Paths(const std::vector<PlaylistEntry>& rows) {
    std::vector<std::string> p;
    for (const auto& r : rows)
        p.push_back(r.Path);
    return p;
}

TEST(SortRows, EachMenuKey) {
    struct Case {
        const char* Caption;
        std::vector<std::string> Order;
    };
    // Letter case is folded in each key: "X-ray", "yankee", "Zulu" for Title, with the empty title
    // ahead of them, and a, b, C, d for the paths.
    const Case cases[] = {
        {"Artist", {"/m/a.mp3", "/m/d.mp3", "/m/b.mp3", "/m/C.mp3"}},
        {"Title", {"/m/b.mp3", "/m/C.mp3", "/m/a.mp3", "/m/d.mp3"}},
        {"Read", {"/m/b.mp3", "/m/d.mp3", "/m/a.mp3", "/m/C.mp3"}}, // "10000" before "9999"
        {"Time", {"/m/a.mp3", "/m/d.mp3", "/m/b.mp3", "/m/C.mp3"}}, // placeholder first, ":." last
        {"File name", {"/m/a.mp3", "/m/b.mp3", "/m/C.mp3", "/m/d.mp3"}},
    };
    // The loops index both arrays with the same k, so a menu item without a case has to stop the
    // test here.
    ASSERT_EQ(std::size(cases), SortMenuItems.size());
    for (std::size_t k = 0; k < SortMenuItems.size(); ++k) {
        ASSERT_EQ(SortMenuItems[k].Caption, cases[k].Caption);
        // Fresh rows for each key, so that no result leans on the order left by the sort before.
        auto rows = Rows();
        SortRows(rows, SortMenuItems[k].SortKey);
        EXPECT_EQ(Paths(rows), cases[k].Order) << cases[k].Caption;
    }
    // The numbers the last-state file keeps.
    const int stored[] = {2, 3, 7, 6, 0};
    for (std::size_t k = 0; k < SortMenuItems.size(); ++k)
        EXPECT_EQ(static_cast<int>(SortMenuItems[k].SortKey), stored[k]) << SortMenuItems[k].Caption;
}

TEST(SortRows, EqualKeysKeepTheirOrderAndRowsStayWhole) {
    std::vector<PlaylistEntry> rows{Row("/1", "ABBA", "x", "", ""), Row("/2", "abba", "y", "", ""),
                                    Row("/3", "Abba", "z", "", ""), Row("/0", "aaa", "w", "", "")};
    // Element i of the result is the old index of the row now at i: "aaa" came from 3, and the
    // three spellings of ABBA, equal under folding, follow as 0, 1, 2.
    EXPECT_EQ(SortRows(rows, PlaylistField::Artist), (std::vector<std::size_t>{3, 0, 1, 2}))
        << "where each row came from";
    EXPECT_EQ(Paths(rows), (std::vector<std::string>{"/0", "/1", "/2", "/3"}));
    EXPECT_EQ(rows[2].Title, "y");
    // 7 is the highest key in the menu table above; 8 and -1 must be refused rather than used to
    // pick a field.
    EXPECT_THROW(SortRows(rows, static_cast<PlaylistField>(8)), std::out_of_range);
    EXPECT_THROW(SortRows(rows, static_cast<PlaylistField>(-1)), std::out_of_range);
}

TEST(Atszamoz, RenumbersFromPositionLeavingLoadNumber) {
    // Enough rows to cross from four digits to five: numbers are padded to width four, and 10000
    // simply grows wider instead of being cut.
    std::vector<PlaylistEntry> rows(10001);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].LoadNumber = "L" + std::to_string(i);
    Atszamoz(rows);
    EXPECT_EQ(rows[0].Number, "   1");
    EXPECT_EQ(rows[41].Number, "  42");
    EXPECT_EQ(rows[1233].Number, "1234");
    EXPECT_EQ(rows[9999].Number, "10000");
    EXPECT_EQ(rows[10000].Number, "10001");
    EXPECT_EQ(rows[41].LoadNumber, "L41");
}

} // namespace
} // namespace kelvaton::test
