#include "playlist/Transport.h"

#include "playlist/PlaylistRows.h"

#include <algorithm>

namespace kelvaton {

Transport::Transport(std::uint32_t seed) : Pass(seed) {}

void Transport::SetShuffle(bool on, const Rows& rows, bool playing) {
    if (on == FShuffle)
        return;
    FShuffle = on;
    if (on) {
        // The rest of the list in a random order: the pass begins with the row that plays.
        Pass.NewPass();
        if (playing)
            Pass.Started(rows, FPlayIndex);
    }
}

void Transport::PlayPressed(const Rows& rows) {
    FResting = false;
    StartFailed = false;
    // Every row that starts counts, in whichever order it came: the pass and the history for
    // Previous then hold what was really heard.
    if (FPlayIndex >= 0 && static_cast<std::size_t>(FPlayIndex) < rows.size())
        Pass.Started(rows, FPlayIndex);
}

void Transport::PlayerStarting() {
    FPlayingRowRemoved = false; // PlayIndex names the playing row again
}

void Transport::PlayerStarted(bool atEnd) {
    FailedStarts = 0;
    StartFailed = false;
    Ended = atEnd;
}

void Transport::PlayerStartFailed(bool atEnd) {
    ++FailedStarts;
    StartFailed = true;
    Ended = atEnd;
}

void Transport::PlayerStopped() {
    // A row that failed to start counts as ended: without resting, Stop would not stop a list of
    // unplayable files.
    FResting = true;
    StartFailed = false;
}

int Transport::Joined(const Rows& rows, const std::string& file) {
    const int count = static_cast<int>(rows.size());
    int row = -1;
    if (FOfferedRow >= 0 && FOfferedRow < count && rows[static_cast<std::size_t>(FOfferedRow)].Path == file) {
        row = FOfferedRow;
    } else {
        // The rows moved since the offer: the file's first row.
        const auto it =
            std::find_if(rows.begin(), rows.end(), [&](const PlaylistEntry& e) { return e.Path == file; });
        row = it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
    }
    if (row >= 0) {
        // Shuffle moves through its history, or on to a new pass, as the end of the row would have.
        if (FShuffle && !Pass.Next(rows))
            Pass.StartPass(rows, FPlayIndex);
        FPlayIndex = row;
        PlayPressed(rows);
        FPlayingRowRemoved = false;
        Ended = false;
    }
    OfferedPath.clear(); // the player took the name it was given
    return row;
}

void Transport::RowsRemoved(const std::vector<int>& to) {
    // PlayIndex follows the row it names. When that row is gone (it may play on), PlayIndex takes
    // the place of the row that followed it, which then plays next. An index that named no row
    // before names none after.
    const int before = static_cast<int>(to.size());
    if (FPlayIndex < 0 || (FPlayIndex >= before && !FPlayingRowRemoved))
        return;
    if (FPlayIndex < before && to[static_cast<std::size_t>(FPlayIndex)] < 0)
        FPlayingRowRemoved = true;
    FPlayIndex = IndexAfterRemoval(to, FPlayIndex);
}

void Transport::RowsMoved(const std::vector<int>& to) {
    if (FPlayIndex >= 0 && static_cast<std::size_t>(FPlayIndex) < to.size() &&
        to[static_cast<std::size_t>(FPlayIndex)] >= 0)
        FPlayIndex = to[static_cast<std::size_t>(FPlayIndex)];
}

Transport::Step Transport::Decide(const Rows& rows, Cause cause, bool peek) {
    const int count = static_cast<int>(rows.size());
    const int last = count - 1;
    // After a removed playing row its follower comes next, in every order; Previous goes back from
    // the follower's place.
    const bool removed = FPlayingRowRemoved && count > 0 && cause != Cause::Previous;
    const int current = removed ? FPlayIndex - 1 : FPlayIndex;
    const auto go = [](Step::Kind what, int row) { return Step{what, row}; };
    // With no rows Next and Previous still press Play, which then says "Not loaded songs !".
    if (count > 0 || cause == Cause::RowEnd) {
        if (FShuffle)
            return ShuffleStep(rows, cause, peek, removed ? -1 : current);
        if (cause == Cause::RowEnd || cause == Cause::Next) {
            if (FEnd == ListEnd::StopAtEnd && current >= last)
                return go(Step::Kind::Stop, 0);
            if (current < last)
                return go(Step::Kind::Play, current + 1);
            if (current == last)
                return go(Step::Kind::Play, 0);
            // An index beyond the list: the row's end starts nothing, Next the first row.
            return cause == Cause::Next ? go(Step::Kind::Play, 0) : Step{};
        }
    }
    // The rows' own order, where Play wraps: after the last row the first, before the first the last.
    if (cause == Cause::Previous)
        return go(Step::Kind::Play, current > 0 && current <= last ? current - 1 : std::max(last, 0));
    return go(Step::Kind::Play, current < last ? current + 1 : 0);
}

Transport::Step Transport::ShuffleStep(const Rows& rows, Cause cause, bool peek, int heard) {
    if (cause == Cause::Previous) {
        const std::optional<int> back = Pass.Back(rows);
        return back ? Step{Step::Kind::Play, *back} : Step{};
    }
    if (const std::optional<int> next = peek ? Pass.Upcoming(rows) : Pass.Next(rows))
        return {Step::Kind::Play, *next};
    // Every row was heard in this pass: Stop at end stops there, otherwise a new pass begins.
    if (peek && FEnd == ListEnd::StopAtEnd)
        return {Step::Kind::Stop, -1};
    const std::optional<int> first = peek ? Pass.UpcomingPass(rows, heard) : Pass.StartPass(rows, heard);
    if (!first)
        return {};
    return {FEnd == ListEnd::StopAtEnd ? Step::Kind::Stop : Step::Kind::Play, *first};
}

Transport::Step Transport::Following(const Rows& rows, Cause cause) {
    if (cause == Cause::RowEnd) {
        // Once every row of the list has failed to start, one after another: stop and say so,
        // rather than showing one error box after another for good.
        if (FailedStarts > 0 && FailedStarts >= static_cast<int>(rows.size())) {
            FailedStarts = 0;
            return {Step::Kind::GiveUp, FPlayIndex};
        }
        // After a stop the player rests until Play, whatever is chosen meanwhile.
        if (FResting || !Ended)
            return {};
    }
    Step step = Decide(rows, cause, false);
    if (cause == Cause::RowEnd && FStopAfterRow) {
        // The row that would have followed waits for Play.
        FStopAfterRow = false;
        if (step.What == Step::Kind::None)
            step.Row = FPlayIndex;
        step.What = Step::Kind::Stop;
    }
    if (FPlayingRowRemoved && !rows.empty() && cause != Cause::Previous) {
        FPlayingRowRemoved = false;
        --FPlayIndex;
    }
    if (step.What != Step::Kind::None)
        FPlayIndex = step.Row;
    return step;
}

std::optional<int> Transport::Upcoming(const Rows& rows, bool joinable) {
    if (!joinable || FResting || FStopAfterRow || rows.empty())
        return std::nullopt;
    const Step step = Decide(rows, Cause::RowEnd, true);
    if (step.What != Step::Kind::Play)
        return std::nullopt;
    return step.Row;
}

std::optional<std::string> Transport::Offer(const Rows& rows, bool joinable) {
    const std::optional<int> next = Upcoming(rows, joinable);
    FOfferedRow = next.value_or(-1);
    std::string path = next ? rows[static_cast<std::size_t>(*next)].Path : std::string();
    if (path == OfferedPath)
        return std::nullopt;
    OfferedPath = path;
    return path;
}

} // namespace kelvaton
