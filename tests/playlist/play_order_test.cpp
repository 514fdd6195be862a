// Shuffle's passes and history, on lists that change while a pass is under way.

#include "playlist/PlayOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelvaton {
namespace {

using Rows = PlayOrder::Rows;

PlaylistEntry Song(const std::string& name, int loadNumber) {
    PlaylistEntry e;
    e.Path = "/music/" + name + ".mp3";
    e.Number = NumberText(loadNumber);
    e.LoadNumber = NumberText(loadNumber);
    e.Songs = name;
    return e;
}

Rows Songs(int count, int firstNumber = 1) {
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(Song("song" + std::to_string(firstNumber + i), firstNumber + i));
    return rows;
}

// Plays a list as the window does: a row starts, and at its end Next chooses the following one.
struct Listener {
    PlayOrder Order;
    Rows List;
    std::vector<std::string> Heard; // keys, in the order heard

    explicit Listener(Rows rows, std::uint32_t seed = 7) : Order(seed), List(std::move(rows)) {}

    void Start(int row) {
        Order.Started(List, row);
        Heard.push_back(PlayOrder::Key(List.at(static_cast<std::size_t>(row))));
    }
    // Plays on until the pass is complete; false when Next chose no row at once.
    void PlayToEndOfPass() {
        while (const auto row = Order.Next(List))
            Start(*row);
    }
    const std::string& Path(int row) const { return List.at(static_cast<std::size_t>(row)).Path; }
};

std::map<std::string, int> KeyCounts(const Rows& rows) {
    std::map<std::string, int> counts;
    for (const PlaylistEntry& e : rows)
        ++counts[PlayOrder::Key(e)];
    return counts;
}

// Each row of the list as it is at the end of the pass was heard exactly once in it (rows removed
// meanwhile may have been heard before they went).
void ExpectEachRowOnce(const Listener& l, std::size_t passStart = 0) {
    std::map<std::string, int> heard;
    for (std::size_t i = passStart; i < l.Heard.size(); ++i)
        ++heard[l.Heard[i]];
    for (const auto& [key, count] : KeyCounts(l.List))
        EXPECT_EQ(heard[key], count) << key.substr(0, key.find('\0'));
}

TEST(PlayOrderTest, APassPlaysEachRowOnceAndThenEnds) {
    Listener l(Songs(20));
    l.Start(5); // a double-click begins it
    l.PlayToEndOfPass();
    EXPECT_EQ(l.Heard.size(), 20u);
    ExpectEachRowOnce(l);
    EXPECT_EQ(l.Order.PlayedInPass(l.List), 20);
    EXPECT_FALSE(l.Order.Next(l.List)) << "the pass is complete";
}

TEST(PlayOrderTest, EachPassHasANewOrderThatDoesNotRepeatTheLastSongFirst) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        Listener l(Songs(10), seed);
        std::vector<std::vector<std::string>> passes;
        int current = -1;
        for (int pass = 0; pass < 4; ++pass) {
            const std::size_t from = l.Heard.size();
            const auto first = l.Order.StartPass(l.List, current);
            ASSERT_TRUE(first);
            l.Start(*first);
            l.PlayToEndOfPass();
            ExpectEachRowOnce(l, from);
            passes.emplace_back(l.Heard.begin() + static_cast<std::ptrdiff_t>(from), l.Heard.end());
            ASSERT_EQ(passes.back().size(), 10u);
            if (pass > 0) {
                EXPECT_NE(passes[static_cast<std::size_t>(pass)], passes[static_cast<std::size_t>(pass) - 1]);
                EXPECT_NE(passes[static_cast<std::size_t>(pass)].front(),
                          passes[static_cast<std::size_t>(pass) - 1].back());
            }
            for (std::size_t i = 0; i < l.List.size(); ++i)
                if (PlayOrder::Key(l.List[i]) == l.Heard.back())
                    current = static_cast<int>(i);
        }
        std::vector<std::string> listOrder;
        for (const PlaylistEntry& e : l.List)
            listOrder.push_back(PlayOrder::Key(e));
        EXPECT_NE(passes[0], listOrder) << "shuffled, not the list's order";
    }
}

TEST(PlayOrderTest, ASingleRowOpensEveryPass) {
    Listener l(Songs(1));
    l.Start(0);
    EXPECT_FALSE(l.Order.Next(l.List));
    EXPECT_EQ(l.Order.StartPass(l.List, 0), 0);
    EXPECT_FALSE(l.Order.StartPass({}, -1)) << "an empty list has no pass";
}

// The list changes after some rows of a pass were heard; the pass goes on with the rows there are,
// each row once, none heard twice.
TEST(PlayOrderTest, ThePassSurvivesChangesOfTheList) {
    struct Case {
        const char* What;
        std::function<void(Listener&)> Change;
    };
    const auto heardRow = [](const Listener& l, bool heard) {
        for (std::size_t i = 0; i < l.List.size(); ++i) {
            const bool was =
                std::find(l.Heard.begin(), l.Heard.end(), PlayOrder::Key(l.List[i])) != l.Heard.end();
            if (was == heard)
                return static_cast<int>(i);
        }
        return -1;
    };
    const auto erase = [](Listener& l, int row) { l.List.erase(l.List.begin() + row); };
    const Case cases[] = {
        {"nothing changes", [](Listener&) {}},
        {"rows not yet heard removed",
         [&](Listener& l) {
             erase(l, heardRow(l, false));
             erase(l, heardRow(l, false));
         }},
        {"rows already heard removed",
         [&](Listener& l) {
             erase(l, heardRow(l, true));
             erase(l, heardRow(l, true));
         }},
        {"the playing row removed",
         [&](Listener& l) {
             for (std::size_t i = 0; i < l.List.size(); ++i)
                 if (PlayOrder::Key(l.List[i]) == l.Heard.back()) {
                     erase(l, static_cast<int>(i));
                     return;
                 }
         }},
        {"rows added",
         [](Listener& l) {
             for (const PlaylistEntry& e : Songs(3, 100))
                 l.List.push_back(e);
         }},
        {"the list sorted the other way round",
         [](Listener& l) { std::reverse(l.List.begin(), l.List.end()); }},
        {"a row moved to the top",
         [](Listener& l) { std::rotate(l.List.begin(), l.List.end() - 1, l.List.end()); }},
        {"a heard song added again (a new row)",
         [&](Listener& l) {
             PlaylistEntry again = l.List[static_cast<std::size_t>(heardRow(l, true))];
             again.LoadNumber = NumberText(99);
             l.List.push_back(again);
         }},
        {"an entry twice in the list (the same key)",
         [&](Listener& l) { l.List.push_back(l.List[static_cast<std::size_t>(heardRow(l, false))]); }},
        {"the whole list replaced", [](Listener& l) { l.List = Songs(5, 200); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Listener l(Songs(10));
        l.Start(0);
        for (int i = 0; i < 3; ++i)
            l.Start(*l.Order.Next(l.List));
        c.Change(l);
        l.PlayToEndOfPass();
        ExpectEachRowOnce(l);
        EXPECT_EQ(l.Order.PlayedInPass(l.List), static_cast<int>(l.List.size()));
    }
}

TEST(PlayOrderTest, ADoubleClickedRowCountsAsPlayedInThePass) {
    Listener l(Songs(6));
    l.Start(0);
    l.Start(3);                 // double-clicked mid-pass
    l.Order.Started(l.List, 3); // and Play pressed again on it: still one row of the pass
    EXPECT_EQ(l.Order.PlayedInPass(l.List), 2);
    l.PlayToEndOfPass();
    ExpectEachRowOnce(l);
    EXPECT_EQ(l.Heard.size(), 6u);
}

TEST(PlayOrderTest, BackGoesThroughWhatWasPlayedAndNextComesForwardAgain) {
    Listener l(Songs(8));
    l.Start(2);
    for (int i = 0; i < 3; ++i)
        l.Start(*l.Order.Next(l.List));
    const std::vector<std::string> played = l.Heard; // four rows, oldest first
    const auto keyOf = [&](std::optional<int> row) {
        return row ? PlayOrder::Key(l.List.at(static_cast<std::size_t>(*row))) : std::string("none");
    };
    const auto go = [&](std::optional<int> row) {
        const std::string key = keyOf(row);
        if (row)
            l.Order.Started(l.List, *row);
        return key;
    };

    EXPECT_TRUE(l.Order.CanGoBack(l.List));
    EXPECT_EQ(go(l.Order.Back(l.List)), played[2]);
    EXPECT_EQ(go(l.Order.Back(l.List)), played[1]);
    EXPECT_EQ(go(l.Order.Back(l.List)), played[0]);
    EXPECT_FALSE(l.Order.CanGoBack(l.List));
    EXPECT_EQ(go(l.Order.Back(l.List)), "none") << "nothing before the first";
    EXPECT_EQ(go(l.Order.Next(l.List)), played[1]) << "forward again through the history";
    EXPECT_EQ(go(l.Order.Next(l.List)), played[2]);
    EXPECT_EQ(go(l.Order.Next(l.List)), played[3]);
    const std::string fresh = go(l.Order.Next(l.List));
    EXPECT_EQ(std::count(played.begin(), played.end(), fresh), 0) << "then a row not heard in this pass";
    EXPECT_EQ(l.Order.PlayedInPass(l.List), 5);

    // A row chosen by hand after going back drops what lay ahead.
    go(l.Order.Back(l.List));
    go(l.Order.Back(l.List)); // played[2]
    int other = 0;
    while (
        std::count(l.Heard.begin(), l.Heard.end(), PlayOrder::Key(l.List[static_cast<std::size_t>(other)])) ||
        PlayOrder::Key(l.List[static_cast<std::size_t>(other)]) == fresh)
        ++other;
    l.Order.Started(l.List, other);
    EXPECT_NE(keyOf(l.Order.Next(l.List)), played[3]);
    EXPECT_EQ(keyOf(l.Order.Back(l.List)), played[2]);
}

// The row to join ahead of time is the one the end of the row then plays: Upcoming names it without
// moving on, as often as asked, and Next gives it; it chooses again when its row is gone.
TEST(PlayOrderTest, UpcomingNamesWhatNextThenGivesAndChoosesAgainWhenItsRowIsGone) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        Listener l(Songs(12), seed);
        l.Start(0);
        while (const auto upcoming = l.Order.Upcoming(l.List)) {
            EXPECT_EQ(l.Order.Upcoming(l.List), upcoming) << "asking again changes nothing";
            const auto next = l.Order.Next(l.List);
            ASSERT_EQ(next, upcoming);
            l.Start(*next);
        }
        EXPECT_FALSE(l.Order.Next(l.List)) << "the pass is complete";
        ExpectEachRowOnce(l);
    }
    Listener l(Songs(6));
    l.Start(0);
    const int chosen = *l.Order.Upcoming(l.List);
    const std::string gone = PlayOrder::Key(l.List[static_cast<std::size_t>(chosen)]);
    l.List.erase(l.List.begin() + chosen);
    const auto again = l.Order.Upcoming(l.List);
    ASSERT_TRUE(again);
    EXPECT_NE(PlayOrder::Key(l.List[static_cast<std::size_t>(*again)]), gone);
    EXPECT_EQ(l.Order.Next(l.List), again);

    // After going back, the history ahead comes first, as with Next.
    Listener h(Songs(5));
    h.Start(0);
    h.Start(*h.Order.Next(h.List));
    ASSERT_EQ(h.Order.Back(h.List), std::optional<int>(0));
    h.Order.Started(h.List, 0);
    const auto ahead = h.Order.Upcoming(h.List);
    ASSERT_TRUE(ahead);
    EXPECT_EQ(PlayOrder::Key(h.List[static_cast<std::size_t>(*ahead)]), h.Heard[1]);
    EXPECT_EQ(h.Order.Next(h.List), ahead);
}

// The end of a pass is prepared ahead as well: UpcomingPass names the new pass's first row (never
// the row just heard while there is another), as often as asked, and StartPass opens the pass with
// it; a choice whose row is gone is made again, and switching Shuffle on anew forgets it.
TEST(PlayOrderTest, UpcomingPassNamesTheRowTheNextPassOpensWith) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        Listener l(Songs(6), seed);
        l.Start(0);
        l.PlayToEndOfPass();
        const int last = static_cast<int>(std::find_if(l.List.begin(), l.List.end(), [&](const PlaylistEntry& e) {
                             return PlayOrder::Key(e) == l.Heard.back();
                         }) - l.List.begin());
        const auto upcoming = l.Order.UpcomingPass(l.List, last);
        ASSERT_TRUE(upcoming);
        EXPECT_NE(*upcoming, last);
        EXPECT_EQ(l.Order.UpcomingPass(l.List, last), upcoming) << "asking again changes nothing";
        EXPECT_EQ(l.Order.StartPass(l.List, last), upcoming);
        l.Start(*upcoming);
        EXPECT_EQ(l.Order.PlayedInPass(l.List), 1) << "a new pass began with it";
    }
    Listener l(Songs(4));
    l.Start(0);
    l.PlayToEndOfPass();
    const int chosen = *l.Order.UpcomingPass(l.List, -1);
    const std::string gone = PlayOrder::Key(l.List[static_cast<std::size_t>(chosen)]);
    l.List.erase(l.List.begin() + chosen);
    const auto again = l.Order.UpcomingPass(l.List, -1);
    ASSERT_TRUE(again);
    EXPECT_NE(PlayOrder::Key(l.List[static_cast<std::size_t>(*again)]), gone);
    EXPECT_EQ(l.Order.StartPass(l.List, -1), again);
    EXPECT_FALSE(l.Order.UpcomingPass({}, -1)) << "an empty list has no pass";

    // A kept choice does not outlive a new pass begun otherwise: the next one chooses afresh.
    Listener s(Songs(30), 3);
    s.Start(0);
    s.PlayToEndOfPass();
    const int kept = *s.Order.UpcomingPass(s.List, -1);
    s.Order.NewPass();
    int differs = 0;
    for (int i = 0; i < 5; ++i) {
        s.Order.NewPass();
        differs += s.Order.StartPass(s.List, -1) != kept;
    }
    EXPECT_GT(differs, 0);
}

TEST(PlayOrderTest, BackPassesOverRowsNoLongerInTheList) {
    Listener l(Songs(6));
    l.Start(0);
    l.Start(1);
    l.Start(2);
    l.List.erase(l.List.begin() + 1);
    EXPECT_EQ(l.Order.Back(l.List), 0);
    l.List.erase(l.List.begin());
    EXPECT_FALSE(l.Order.CanGoBack(l.List));
    EXPECT_FALSE(l.Order.Back(l.List));
}

TEST(PlayOrderTest, GoingBackIntoTheLastPassCountsTheRowInThisOne) {
    Listener l(Songs(2));
    l.Start(0);
    l.Start(*l.Order.Next(l.List)); // row 1
    ASSERT_FALSE(l.Order.Next(l.List));
    const auto first = l.Order.StartPass(l.List, 1);
    ASSERT_EQ(first, 0);
    l.Start(0);
    EXPECT_EQ(l.Order.Back(l.List), 1);
    l.Order.Started(l.List, 1);
    EXPECT_EQ(l.Order.PlayedInPass(l.List), 2);
    EXPECT_EQ(l.Order.Next(l.List), 0) << "forward through the history";
    l.Order.Started(l.List, 0);
    EXPECT_FALSE(l.Order.Next(l.List)) << "both heard in this pass";
}

TEST(PlayOrderTest, ARowThatIsNoRowIsIgnored) {
    Listener l(Songs(3));
    l.Order.Started(l.List, -1);
    l.Order.Started(l.List, 3);
    EXPECT_EQ(l.Order.PlayedInPass(l.List), 0);
    EXPECT_FALSE(l.Order.CanGoBack(l.List));
}

TEST(PlayOrderTest, TheHistoryKeepsItsNewestEntries) {
    Listener l(Songs(3));
    for (std::size_t i = 0; i < PlayOrder::HistoryLimit + 10; ++i)
        l.Order.Started(l.List, static_cast<int>(i % 3));
    std::size_t back = 0;
    while (l.Order.Back(l.List))
        ++back;
    EXPECT_EQ(back, PlayOrder::HistoryLimit - 1);
}

} // namespace
} // namespace kelvaton
