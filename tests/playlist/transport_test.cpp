// What plays next, without a window: the order of play, rows removed and moved around the playing
// row, Stop at end, Shuffle's passes and the row offered to the player for the join.

#include "playlist/Transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace kelvaton {
namespace {

using Rows = Transport::Rows;
using Kind = Transport::Step::Kind;
using Cause = Transport::Cause;

Rows Songs(int count) {
    Rows rows;
    for (int i = 0; i < count; ++i) {
        PlaylistEntry e;
        e.Path = "/music/song" + std::to_string(i) + ".mp3";
        e.LoadNumber = NumberText(i + 1);
        rows.push_back(e);
    }
    return rows;
}

// A transport and its list, told what a window tells it when a row plays.
struct Deck {
    Transport T;
    Rows List;

    explicit Deck(int rows, std::uint32_t seed = 7) : T(seed), List(Songs(rows)) {}

    // Play of row PlayIndex, started as a working file starts.
    void Play() {
        T.PlayPressed(List);
        if (T.PlayIndex() < 0 || T.PlayIndex() >= static_cast<int>(List.size()))
            return;
        T.PlayerStarting();
        T.PlayerStarted(false);
    }
    void Play(int row) {
        T.SetPlayIndex(row);
        Play();
    }
    // The player's end of the row, then the timer's tick.
    Transport::Step End() {
        T.RowEnded();
        return T.Following(List, Cause::RowEnd);
    }
    // Does what a step says, as the window does.
    void Take(const Transport::Step& step) {
        if (step.What == Kind::Play)
            Play();
        else if (step.What == Kind::Stop || step.What == Kind::GiveUp)
            T.PlayerStopped();
    }
    // Removes these rows (ascending) as the list does, telling the transport where each went.
    void Remove(const std::vector<int>& gone) {
        std::vector<int> to;
        Rows kept;
        for (int i = 0; i < static_cast<int>(List.size()); ++i) {
            const bool removed = std::find(gone.begin(), gone.end(), i) != gone.end();
            to.push_back(removed ? -1 : static_cast<int>(kept.size()));
            if (!removed)
                kept.push_back(List[static_cast<std::size_t>(i)]);
        }
        List = kept;
        T.RowsRemoved(to);
    }
    // Moves each row to its place in `to`, as dragging or Ctrl+Up/Down does.
    void Move(const std::vector<int>& to) {
        Rows moved(List.size());
        for (std::size_t i = 0; i < to.size(); ++i)
            moved[static_cast<std::size_t>(to[i])] = List[i];
        List = moved;
        T.RowsMoved(to);
    }
};

struct OrderCase {
    std::string Name;
    int Rows;
    int Playing;
    ListEnd End;
    Cause Why;
    Transport::Step Expected; // Row: PlayIndex afterwards
    friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.Name; }
};

class TransportOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(TransportOrderTest, StepsInTheRowsOwnOrder) {
    const OrderCase& c = GetParam();
    Deck d(c.Rows);
    d.T.SetEnd(c.End);
    d.Play(c.Playing);
    // Asked at the row's end for the timer, at once for Next and Previous.
    if (c.Why == Cause::RowEnd)
        d.T.RowEnded();
    const std::optional<int> offered = d.T.Upcoming(d.List, true);
    const Transport::Step step = d.T.Following(d.List, c.Why);
    EXPECT_EQ(step.What, c.Expected.What);
    EXPECT_EQ(step.Row, c.Expected.Row);
    EXPECT_EQ(d.T.PlayIndex(), c.Expected.Row == -1 ? c.Playing : c.Expected.Row);
    // The join is offered the row the end of the row will play, and nothing where it stops.
    if (c.Why == Cause::RowEnd) {
        EXPECT_EQ(offered, step.What == Kind::Play ? std::optional<int>(step.Row) : std::nullopt);
    }
}

const OrderCase OrderCases[] = {
    {"MiddleRowEndsTheNextPlays", 4, 1, ListEnd::RepeatList, Cause::RowEnd, {Kind::Play, 2}},
    {"LastRowEndsTheFirstPlays", 4, 3, ListEnd::RepeatList, Cause::RowEnd, {Kind::Play, 0}},
    {"StopAtEndAfterTheLastRow", 4, 3, ListEnd::StopAtEnd, Cause::RowEnd, {Kind::Stop, 0}},
    {"StopAtEndPlaysOnBeforeTheLastRow", 4, 2, ListEnd::StopAtEnd, Cause::RowEnd, {Kind::Play, 3}},
    {"SingleRowRepeats", 1, 0, ListEnd::RepeatList, Cause::RowEnd, {Kind::Play, 0}},
    {"IndexBeyondTheListStartsNothing", 3, 5, ListEnd::RepeatList, Cause::RowEnd, {Kind::None, -1}},
    {"IndexBeyondTheListStopsAtEnd", 3, 5, ListEnd::StopAtEnd, Cause::RowEnd, {Kind::Stop, 0}},
    {"EmptyListStartsNothing", 0, 0, ListEnd::RepeatList, Cause::RowEnd, {Kind::None, -1}},
    {"NextPlaysTheRowAfter", 4, 1, ListEnd::RepeatList, Cause::Next, {Kind::Play, 2}},
    {"NextOnTheLastRowWraps", 4, 3, ListEnd::RepeatList, Cause::Next, {Kind::Play, 0}},
    {"NextOnTheLastRowStopsAtEnd", 4, 3, ListEnd::StopAtEnd, Cause::Next, {Kind::Stop, 0}},
    {"NextBeyondTheListPlaysTheFirst", 3, 5, ListEnd::RepeatList, Cause::Next, {Kind::Play, 0}},
    {"NextOnAnEmptyListPressesPlay", 0, 0, ListEnd::StopAtEnd, Cause::Next, {Kind::Play, 0}},
    {"PreviousPlaysTheRowBefore", 4, 2, ListEnd::RepeatList, Cause::Previous, {Kind::Play, 1}},
    {"PreviousOnTheFirstRowPlaysTheLast", 4, 0, ListEnd::StopAtEnd, Cause::Previous, {Kind::Play, 3}},
    {"PreviousBeyondTheListPlaysTheLast", 3, 7, ListEnd::RepeatList, Cause::Previous, {Kind::Play, 2}},
    {"PreviousOnAnEmptyListPressesPlay", 0, 0, ListEnd::RepeatList, Cause::Previous, {Kind::Play, 0}},
};

INSTANTIATE_TEST_SUITE_P(Orders, TransportOrderTest, ::testing::ValuesIn(OrderCases),
                         [](const auto& info) { return info.param.Name; });

TEST(TransportTest, OnlyAnEndedRowMovesOn) {
    Deck d(3);
    EXPECT_EQ(d.T.Following(d.List, Cause::RowEnd).What, Kind::Play) << "nothing started yet: the tick plays";
    d.Play(0);
    EXPECT_FALSE(d.T.RowOver());
    EXPECT_EQ(d.T.Following(d.List, Cause::RowEnd), Transport::Step{}) << "the row still plays";

    // A seek to the end of a stopped row, or one that opens no file, counts as its end; back
    // inside the row it plays on.
    d.T.PositionMoved(true);
    EXPECT_TRUE(d.T.RowOver());
    d.T.PositionMoved(false);
    EXPECT_EQ(d.T.Following(d.List, Cause::RowEnd), Transport::Step{});

    // Stopped, the row's end starts nothing until Play; Next still steps.
    d.T.PlayerStopped();
    EXPECT_TRUE(d.T.Resting());
    EXPECT_EQ(d.End(), Transport::Step{});
    EXPECT_FALSE(d.T.Upcoming(d.List, true)) << "no join while resting";
    EXPECT_EQ(d.T.Following(d.List, Cause::Next), (Transport::Step{Kind::Play, 1}));
    d.Play();
    EXPECT_FALSE(d.T.Resting());
    EXPECT_EQ(d.End(), (Transport::Step{Kind::Play, 2}));
}

TEST(TransportTest, FailedStartsMoveOnAndGiveUpOnceEveryRowFailed) {
    Deck d(3);
    d.T.SetPlayIndex(0);
    for (int row = 0; row < 3; ++row) {
        d.T.PlayPressed(d.List);
        d.T.PlayerStarting();
        d.T.PlayerStartFailed(true); // the file could not be opened
        EXPECT_TRUE(d.T.PlayStartFailed());
        EXPECT_TRUE(d.T.RowOver());
        const Transport::Step step = d.T.Following(d.List, Cause::RowEnd);
        if (row < 2) {
            EXPECT_EQ(step, (Transport::Step{Kind::Play, row + 1}));
        } else {
            EXPECT_EQ(step.What, Kind::GiveUp);
            d.Take(step);
            EXPECT_FALSE(d.T.PlayStartFailed()) << "Stop clears it";
        }
    }
    EXPECT_EQ(d.T.Following(d.List, Cause::RowEnd), Transport::Step{}) << "given up: resting";

    // A working row between failures starts the count again.
    const auto fail = [&d] {
        d.T.PlayPressed(d.List);
        d.T.PlayerStarting();
        d.T.PlayerStartFailed(true);
        return d.T.Following(d.List, Cause::RowEnd).What;
    };
    d.T.SetPlayIndex(0);
    EXPECT_EQ(fail(), Kind::Play);
    EXPECT_EQ(fail(), Kind::Play);
    d.Play();
    EXPECT_EQ(fail(), Kind::Play);
    EXPECT_EQ(fail(), Kind::Play);

    // A start that fails once the file is open (no sound output) leaves the row where it is: no
    // other row starts until Play.
    d.Play();
    d.T.PlayPressed(d.List);
    d.T.PlayerStarting();
    d.T.PlayerStartFailed(false);
    EXPECT_TRUE(d.T.PlayStartFailed());
    EXPECT_EQ(d.T.Following(d.List, Cause::RowEnd), Transport::Step{});

    // A start that returns without opening the file counts as ended, but not as failed.
    d.T.PlayPressed(d.List);
    d.T.PlayerStarting();
    d.T.PlayerStarted(true);
    EXPECT_FALSE(d.T.PlayStartFailed());
    EXPECT_TRUE(d.T.RowOver());
}

struct RemovalCase {
    std::string Name;
    int Playing;                   // of six rows
    std::vector<int> Removed;      // while it plays
    int PlayIndexAfter;            // right after the removal
    std::string NextSong;          // what the row's end plays: Repeat list
    std::string NextSongStopAtEnd; // and Stop at end ("" for a stop)
    std::string PreviousSong;      // what Previous plays instead
    friend void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.Name; }
};

class TransportRemovalTest : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(TransportRemovalTest, ThePlayingRowsFollowerComesNext) {
    const RemovalCase& c = GetParam();
    for (const ListEnd end : {ListEnd::RepeatList, ListEnd::StopAtEnd}) {
        for (const Cause why : {Cause::RowEnd, Cause::Next, Cause::Previous}) {
            SCOPED_TRACE(testing::Message() << (end == ListEnd::StopAtEnd ? "stop at end" : "repeat")
                                            << " cause " << static_cast<int>(why));
            Deck d(6);
            d.T.SetEnd(end);
            d.Play(c.Playing);
            d.Remove(c.Removed);
            EXPECT_EQ(d.T.PlayIndex(), c.PlayIndexAfter);
            const std::optional<int> offered = d.T.Upcoming(d.List, true);
            if (why == Cause::RowEnd)
                d.T.RowEnded();
            const Transport::Step step = d.T.Following(d.List, why);
            const std::string expected = why == Cause::Previous      ? c.PreviousSong
                                         : end == ListEnd::StopAtEnd ? c.NextSongStopAtEnd
                                                                     : c.NextSong;
            if (expected.empty()) {
                EXPECT_EQ(step.What, Kind::Stop);
                EXPECT_EQ(d.T.PlayIndex(), 0);
            } else {
                ASSERT_EQ(step.What, Kind::Play);
                EXPECT_EQ(d.List.at(static_cast<std::size_t>(step.Row)).Path, "/music/" + expected + ".mp3");
                EXPECT_EQ(d.T.PlayIndex(), step.Row);
            }
            if (why == Cause::RowEnd) {
                EXPECT_EQ(offered, step.What == Kind::Play ? std::optional<int>(step.Row) : std::nullopt)
                    << "the join is offered what the end plays";
            }
            EXPECT_FALSE(d.T.PlayingRowRemoved() && why != Cause::Previous);
        }
    }
}

const RemovalCase RemovalCases[] = {
    {"RowBeforeThePlayingOne", 2, {0}, 1, "song3", "song3", "song1"},
    {"RowsBeforeAndAfter", 3, {1, 5}, 2, "song4", "song4", "song2"},
    {"RowAfterThePlayingOne", 2, {4}, 2, "song3", "song3", "song1"},
    {"ThePlayingRow", 2, {2}, 2, "song3", "song3", "song1"},
    {"ThePlayingRowAndItsFollower", 2, {2, 3}, 2, "song4", "song4", "song1"},
    {"TheFirstRowWhileItPlays", 0, {0}, 0, "song1", "song1", "song5"},
    {"TheLastRowWhileItPlays", 5, {5}, 5, "song0", "", "song4"},
    {"TheLastRowsWhileOneOfThemPlays", 4, {4, 5}, 4, "song0", "", "song3"},
    {"EveryRowButOne", 3, {0, 1, 2, 3, 4}, 0, "song5", "song5", "song5"},
};

INSTANTIATE_TEST_SUITE_P(Removals, TransportRemovalTest, ::testing::ValuesIn(RemovalCases),
                         [](const auto& info) { return info.param.Name; });

TEST(TransportTest, RemovalsAndMovesKeepFollowingTheRow) {
    Deck d(6);
    d.Play(2);
    d.Move({1, 2, 0, 3, 4, 5}); // the playing song2 dragged to the top
    EXPECT_EQ(d.T.PlayIndex(), 0);
    d.Remove({1}); // song0, after it
    EXPECT_EQ(d.T.PlayIndex(), 0);
    // The playing row removed, then its follower moved: the follower still comes next.
    d.Remove({0});
    EXPECT_TRUE(d.T.PlayingRowRemoved());
    EXPECT_EQ(d.T.PlayIndex(), 0);
    d.Move({3, 0, 1, 2}); // the follower, song1, to the end
    EXPECT_EQ(d.T.PlayIndex(), 3);
    // A second removal after the first: the place moves with the rows before it.
    d.Remove({0});
    EXPECT_EQ(d.T.PlayIndex(), 2);
    EXPECT_TRUE(d.T.PlayingRowRemoved());
    EXPECT_EQ(d.T.Upcoming(d.List, true), 2) << "song1 is offered for the join";
    // Clearing the list keeps the index; rows added afterwards play from it.
    d.Remove({0, 1, 2});
    EXPECT_EQ(d.T.PlayIndex(), 0);
    EXPECT_EQ(d.End(), Transport::Step{}) << "no row to go to";
    d.List = Songs(2);
    EXPECT_EQ(d.T.Following(d.List, Cause::RowEnd), (Transport::Step{Kind::Play, 0}));
}

// Plays rows with Shuffle on as the window does, for `count` ends of rows.
std::vector<int> ShuffledRows(Deck& d, int count) {
    std::vector<int> heard{d.T.PlayIndex()};
    for (int i = 0; i < count; ++i) {
        const std::optional<int> offered = d.T.Upcoming(d.List, true);
        const Transport::Step step = d.End();
        EXPECT_EQ(step.What, Kind::Play);
        EXPECT_EQ(offered, step.Row) << "the join is offered the row the end plays";
        d.Take(step);
        heard.push_back(step.Row);
    }
    return heard;
}

TEST(TransportTest, ShufflePlaysEachRowOncePerPassAndThenANewPass) {
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        Deck d(8, seed);
        d.T.SetShuffle(true, d.List, false);
        d.Play(3);
        const std::vector<int> heard = ShuffledRows(d, 8 * 3 - 1);
        std::vector<std::vector<int>> passes;
        for (std::size_t from = 0; from < heard.size(); from += 8)
            passes.emplace_back(heard.begin() + static_cast<std::ptrdiff_t>(from),
                                heard.begin() + static_cast<std::ptrdiff_t>(from + 8));
        for (std::size_t p = 0; p < passes.size(); ++p) {
            EXPECT_EQ(std::set<int>(passes[p].begin(), passes[p].end()).size(), 8u) << "pass " << p;
            if (p > 0) {
                EXPECT_NE(passes[p].front(), passes[p - 1].back())
                    << "a new pass does not repeat the last song";
            }
        }
        EXPECT_NE(passes[0], (std::vector<int>{3, 4, 5, 6, 7, 0, 1, 2})) << "shuffled";

        // Previous goes back through what was heard; Next then forward again.
        const Transport::Step back = d.T.Following(d.List, Cause::Previous);
        EXPECT_EQ(back, (Transport::Step{Kind::Play, heard[heard.size() - 2]}));
        d.Take(back);
        EXPECT_EQ(d.T.Following(d.List, Cause::Next), (Transport::Step{Kind::Play, heard.back()}));
    }
}

TEST(TransportTest, ShuffleStopsAtEndAfterThePass) {
    Deck d(4, 3);
    d.T.SetEnd(ListEnd::StopAtEnd);
    d.T.SetShuffle(true, d.List, false);
    d.Play(0);
    ShuffledRows(d, 3);
    EXPECT_FALSE(d.T.Upcoming(d.List, true)) << "nothing to join: the pass is over";
    const Transport::Step step = d.End();
    EXPECT_EQ(step.What, Kind::Stop);
    d.Take(step);
    EXPECT_TRUE(d.T.Resting());
    // Play then opens the next pass with the row the stop left current.
    d.Play();
    const std::vector<int> heard = ShuffledRows(d, 3);
    EXPECT_EQ(std::set<int>(heard.begin(), heard.end()).size(), 4u);
}

TEST(TransportTest, ShuffleTurnedOnStartsAPassWithThePlayingRow) {
    Deck d(3, 5);
    d.Play(1);
    d.T.SetShuffle(true, d.List, true);
    const std::vector<int> heard = ShuffledRows(d, 2);
    EXPECT_EQ(std::set<int>(heard.begin(), heard.end()).size(), 3u) << "row 1 counts as heard in the pass";
    EXPECT_FALSE(d.T.CanGoBack(Rows{})) << "no history in an empty list";
    d.T.SetShuffle(false, d.List, true);
    EXPECT_TRUE(d.T.CanGoBack(Rows{})) << "the rows' own order always goes back";
}

TEST(TransportTest, TheOfferedRowIsToldOnceAndJoinedAsThePlayingRow) {
    Deck d(4);
    d.Play(1);
    EXPECT_EQ(d.T.Offer(d.List, true), "/music/song2.mp3");
    EXPECT_EQ(d.T.OfferedRow(), 2);
    EXPECT_FALSE(d.T.Offer(d.List, true)) << "told already";
    EXPECT_EQ(d.T.Offer(d.List, false), "") << "Loop or an error box: the offer is taken back";
    EXPECT_EQ(d.T.OfferedRow(), -1);
    EXPECT_EQ(d.T.Offer(d.List, true), "/music/song2.mp3");

    // The join is heard: the offered row plays, and the next offer is the row after it.
    EXPECT_EQ(d.T.Joined(d.List, "/music/song2.mp3"), 2);
    EXPECT_EQ(d.T.PlayIndex(), 2);
    EXPECT_FALSE(d.T.RowOver());
    EXPECT_EQ(d.T.Offer(d.List, true), "/music/song3.mp3");

    // Rows moved since the offer: the joined file's first row counts.
    d.List = Rows{d.List[3], d.List[0], d.List[1], d.List[2], d.List[3]};
    EXPECT_EQ(d.T.Joined(d.List, "/music/song3.mp3"), 0);
    EXPECT_EQ(d.T.PlayIndex(), 0);
    EXPECT_EQ(d.T.Joined(d.List, "/music/gone.mp3"), -1) << "a file no row holds";
    EXPECT_EQ(d.T.PlayIndex(), 0);
    EXPECT_EQ(d.T.Offer(d.List, true), "/music/song0.mp3") << "offered again after any join";
}

// "Stop after this song": the playing row's end stops once, with its follower current, whatever the
// order; nothing is offered for the join meanwhile, and the next row's end moves on again.
TEST(TransportTest, StopAfterTheRowStopsOnceWithTheFollowerCurrent) {
    struct Case {
        const char* What;
        ListEnd End;
        int Playing;
        int Current; // PlayIndex after the stop
    };
    const Case cases[] = {
        {"in the middle", ListEnd::RepeatList, 1, 2},
        {"the last row, Repeat list", ListEnd::RepeatList, 3, 0},
        {"the last row, Stop at end", ListEnd::StopAtEnd, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Deck d(4);
        d.T.SetEnd(c.End);
        d.Play(c.Playing);
        // Stop at end offers nothing after the last row anyway.
        const bool offered = d.T.Offer(d.List, true).has_value();
        EXPECT_EQ(offered, c.End == ListEnd::RepeatList);
        d.T.SetStopAfterRow(true);
        EXPECT_FALSE(d.T.Upcoming(d.List, true)) << "nothing joins the row";
        if (offered) {
            EXPECT_EQ(d.T.Offer(d.List, true), "") << "the offer is taken back";
        }
        EXPECT_EQ(d.T.Following(d.List, Cause::RowEnd), Transport::Step{}) << "the row still plays";
        const Transport::Step step = d.End();
        EXPECT_EQ(step, (Transport::Step{Kind::Stop, c.Current}));
        EXPECT_EQ(d.T.PlayIndex(), c.Current);
        EXPECT_FALSE(d.T.StopAfterRow()) << "once";
        d.Take(step);
        EXPECT_TRUE(d.T.Resting());
        d.Play();
        EXPECT_EQ(d.End().What, Kind::Play) << "the next row's end moves on as chosen";
    }
    Deck d(3);
    d.T.SetShuffle(true, d.List, false);
    d.Play(0);
    d.T.SetStopAfterRow(true);
    const Transport::Step step = d.End();
    EXPECT_EQ(step.What, Kind::Stop);
    EXPECT_NE(step.Row, 0) << "shuffled, the pass's next row waits";
    EXPECT_EQ(d.T.PlayIndex(), step.Row);
}

TEST(TransportTest, ShuffleJoinsMoveThePassOn) {
    Deck d(5, 11);
    d.T.SetShuffle(true, d.List, false);
    d.Play(0);
    std::vector<int> heard{0};
    for (int i = 0; i < 4; ++i) {
        const std::optional<std::string> path = d.T.Offer(d.List, true);
        ASSERT_TRUE(path && !path->empty());
        heard.push_back(d.T.Joined(d.List, *path));
    }
    EXPECT_EQ(std::set<int>(heard.begin(), heard.end()).size(), 5u) << "joined rows count in the pass";
    // After the pass's last row the join opens the next pass, as the row's end would.
    const std::optional<int> first = d.T.Upcoming(d.List, true);
    ASSERT_TRUE(first);
    EXPECT_NE(*first, heard.back());
    EXPECT_EQ(d.End(), (Transport::Step{Kind::Play, *first}));
}

} // namespace
} // namespace kelvaton
