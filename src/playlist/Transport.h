#pragma once
// Transport: which row plays, and which row comes after it. The window's Play, Stop, Next and
// Previous, its 200 ms timer, the join of the next file and the session bus all ask this one object,
// so the order of play is decided in one place: Step() for the end of a row and for Next and
// Previous, Upcoming() for the row the player may join without a gap.
//
// It knows the rows (given with every question, as they are now) and what it was told of the
// player: that a row was handed to it, started, failed to start, played to its end, was joined or
// was stopped. It never asks the player anything; the window tells it.
//
// Main thread only (the window's); not thread-safe.

#include "playlist/PlayOrder.h"
#include "playlist/PlaylistEntry.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelvaton {

// What follows the last row.
enum class ListEnd {
    RepeatList, // the first row again, without end
    StopAtEnd,  // the player stops, the first row current
};

class Transport {
public:
    using Rows = std::vector<PlaylistEntry>;

    // What the window does with the player. PlayIndex has already been set to Row.
    struct Step {
        enum class Kind {
            None,   // nothing
            Play,   // Play (row PlayIndex)
            Stop,   // Stop, as the Stop button does
            GiveUp, // every row failed to start one after another: Stop and say so
        };
        Kind What = Kind::None;
        int Row = -1;
        bool operator==(const Step&) const = default;
    };

    // Why a step is asked for: the playing row ended (the timer saw it), or the user asked for the
    // next or the previous row.
    enum class Cause { RowEnd, Next, Previous };

    // The same seed gives the same shuffled orders (for tests); the program seeds from the system.
    explicit Transport(std::uint32_t seed = std::random_device{}());

    // ---- The playing row ------------------------------------------------------------------------

    // The row being played or played last, an index: sorting or replacing the list leaves it as it
    // is. Set by the user's choice of a row, by the last-state file and by every step.
    int PlayIndex() const { return FPlayIndex; }
    void SetPlayIndex(int row) { FPlayIndex = row; }
    // The row PlayIndex named was removed (it may play on); PlayIndex holds the place of the row
    // that followed it, which comes next. Cleared when a row is played.
    bool PlayingRowRemoved() const { return FPlayingRowRemoved; }

    // ---- The choice of order --------------------------------------------------------------------

    ListEnd End() const { return FEnd; }
    void SetEnd(ListEnd end) { FEnd = end; }
    bool Shuffle() const { return FShuffle; }
    // Turning Shuffle on starts a new pass, with the row that plays (when `playing`) in it.
    void SetShuffle(bool on, const Rows& rows, bool playing);
    // Once: the end of the playing row stops the player instead of moving on (nothing is joined to
    // it), with the row that would have followed made current for the next Play. Cleared by that
    // stop.
    bool StopAfterRow() const { return FStopAfterRow; }
    void SetStopAfterRow(bool on) { FStopAfterRow = on; }

    // ---- What the window tells (its player's news) ----------------------------------------------

    // Play runs (the button, a double-click, a step): resting ends, and row PlayIndex, when it is
    // one, is counted in Shuffle's pass and history, whether or not it then starts.
    void PlayPressed(const Rows& rows);
    // Row PlayIndex is handed to the player; one of the two below follows. `atEnd`: the player was
    // left at the end of its file or with no file (it could not open it, or opened nothing), so the
    // next tick moves on; a start that failed after the file was opened (no sound output) leaves it
    // at the start of the file, and nothing moves on.
    void PlayerStarting();
    void PlayerStarted(bool atEnd);
    void PlayerStartFailed(bool atEnd);
    // The player was stopped (the Stop button, the sink lost, Stop at end): no row follows until
    // Play.
    void PlayerStopped();
    // The player played its file to the end and stopped by itself.
    void RowEnded() { Ended = true; }
    // The player was moved within its file (a seek): `atEnd` when it is at the file's end, or has
    // no file, all the same.
    void PositionMoved(bool atEnd) { Ended = atEnd; }
    // The player's joined file `file` is heard: its row, the offered one while it still holds the
    // file, else the file's first row, becomes the playing row, as the end of the row would have
    // made it. The row, or -1 when no row holds the file.
    int Joined(const Rows& rows, const std::string& file);

    // ---- Rows removed or moved (sorting keeps PlayIndex) ----------------------------------------

    // `to` holds, for each row before, its index after or -1 when removed.
    void RowsRemoved(const std::vector<int>& to);
    // `to` holds, for each row before, its index after.
    void RowsMoved(const std::vector<int>& to);

    // ---- The questions --------------------------------------------------------------------------

    // What to do now, and PlayIndex moved to the row of it. For Cause::RowEnd (the timer's tick,
    // asked while no error box is open): nothing unless the playing row has ended and the player is
    // not resting; after the last row the first (Repeat list) or a stop (Stop at end); with Shuffle
    // the pass's next row, and after the pass's last a new pass. Next and Previous always step,
    // even while resting or before the row's end.
    Step Following(const Rows& rows, Cause cause);

    // The row Following(RowEnd) will play when the playing row ends, without moving on (Shuffle
    // keeps its pick for then); none when it will stop, while resting, for an empty list, and when
    // not `joinable` (the window says: nothing playing, Loop, an error box open).
    std::optional<int> Upcoming(const Rows& rows, bool joinable);

    // The row offered to the player for the join: Upcoming(), kept. Returns the file to tell the
    // player when it differs from the one told last (empty: none), nothing when it is the same.
    std::optional<std::string> Offer(const Rows& rows, bool joinable);
    int OfferedRow() const { return FOfferedRow; }

    // Whether Previous has a row to go back to (with Shuffle, the history's; otherwise always).
    bool CanGoBack(const Rows& rows) const { return !FShuffle || Pass.CanGoBack(rows); }

    // ---- What the window shows ------------------------------------------------------------------

    // True from the moment the player was stopped until the next Play: the timer moves on to no
    // other row meanwhile.
    bool Resting() const { return FResting; }
    // True from a start of the player that failed until the next Play or Stop.
    bool PlayStartFailed() const { return StartFailed; }
    // The playing row is over: it played to its end, failed to start, or nothing was started yet.
    bool RowOver() const { return Ended; }

private:
    // The one rule of what follows: the step for `cause`, PlayIndex left as it is. `peek` asks
    // without moving Shuffle on (its picks are kept for the real step).
    Step Decide(const Rows& rows, Cause cause, bool peek);
    // Decide() with Shuffle; `heard` is the row just heard (-1 when it was removed), which does not
    // open a new pass.
    Step ShuffleStep(const Rows& rows, Cause cause, bool peek, int heard);

    int FPlayIndex = 0;
    bool FPlayingRowRemoved = false;
    ListEnd FEnd = ListEnd::RepeatList;
    bool FShuffle = false;
    PlayOrder Pass;           // Shuffle's pass and the history of rows played
    bool FResting = false;    // see Resting()
    bool StartFailed = false; // see PlayStartFailed()
    bool Ended = true;        // see RowOver(); nothing has started yet
    int FailedStarts = 0;     // rows that failed to start one after another
    int FOfferedRow = -1;     // the row Offer() named, -1 for none
    std::string OfferedPath;  // and its file, as the player was told

    bool FStopAfterRow = false; // see StopAfterRow()
};

} // namespace kelvaton
