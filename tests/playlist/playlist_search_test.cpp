/*
 * Checks how a typed text moves the selection in a playlist, with both functions run against one
 * shared, constant row list. FindRow looks from the selected row downwards, while
 * PageDownSelection starts at the row below it. They differ when nothing matches: the first gives
 * no row, the second still returns a selection.
 */
#include "playlist/PlaylistSearch.h"

#include <gtest/gtest.h>

namespace kelvaton::test {
namespace {

std::vector<PlaylistEntry> Rows(std::initializer_list<const char*> songs) {
    std::vector<PlaylistEntry> rows;
    for (const char* s : songs) {
        PlaylistEntry e;
        e.Songs = s;
        rows.push_back(e);
    }
    return rows;
}

// Expected rows are positions in this list: "queen" matches 1, 4 and 5, so inserting or moving a
// song breaks both tables.
const auto List = Rows({"ABBA - Waterloo", "Queen - Bohemian Rhapsody", "The Beatles - Help",
                        "\xC3\x89va - Dal", "Queen - Innuendo", "queen - Last"});

TEST(FindRow, Table) {
    struct Case {
        const char* Name;
        int Selected;
        std::string Text;
        std::optional<std::size_t> Row;
    };
    const Case cases[] = {
        {"EmptyTextSelectsRowZero", 3, "", 0},
        {"NoSelectionSearchesFromTop", -1, "queen", 1},
        {"AlreadyMatchingRowKept", 1, "queen", 1},
        {"SmallestMatchAtOrAfterSelection", 2, "queen", 4},
        {"OnlyAToZLoweredInRows", 0, "abba - w", 0},
        {"NoMatchLeavesSelection", 5, "abba", std::nullopt},
        {"NothingAnywhere", 0, "zappa", std::nullopt},
        {"UpperAccentedNeverMatches", 0, "\xC3\xA9va", std::nullopt}, // the box lowered É, the row did not
        {"AccentedSameCaseMatches", 0, "\xC3\x89va", 3},
        {"SelectionPastEnd", 6, "queen", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindRow(List, c.Selected, c.Text), c.Row) << c.Name;
    EXPECT_EQ(FindRow({}, 0, "x"), std::nullopt);
    // Empty text normally selects row 0, but an empty list has no such row to give.
    EXPECT_EQ(FindRow({}, -1, ""), std::nullopt);
}

TEST(PageDownSelection, Table) {
    struct Case {
        const char* Name;
        int Selected;
        std::string Text;
        int After;
    };
    // From 2, "beatles" has no match in rows 3 to 5, so the result is 2 + 1 = 3; from 5 there is
    // no row below and the selection stays.
    const Case cases[] = {
        {"NextMatch", 1, "queen", 4},
        {"NextMatchAfterThat", 4, "queen", 5},
        {"LastRowDoesNothing", 5, "queen", 5},
        {"NoneSelectedStartsAtZero", -1, "queen", 1},
        {"NoFurtherMatchStillMovesOneDown", 2, "beatles", 3},
        {"EmptyTextSelectsRowZero", 2, "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageDownSelection(List, c.Selected, c.Text), c.After) << c.Name;
    EXPECT_EQ(PageDownSelection({}, -1, "x"), -1);
}

} // namespace
} // namespace kelvaton::test
