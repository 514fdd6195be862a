// The player's run state: each phase and operation leads to the phase the player relies on.

#include "audio/ALStage.h"
#include "audio/PlayerRunState.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kelvaton {
namespace {

enum class Op { Opened, Run, Ended, EndedWaiting, EndTaken, RunsAgain, StoppedKept, StoppedGone, Closed };

const char* OpName(Op op) {
    switch (op) {
    case Op::Opened:
        return "Opened";
    case Op::Run:
        return "Run";
    case Op::Ended:
        return "Ended";
    case Op::EndedWaiting:
        return "EndedWaiting";
    case Op::EndTaken:
        return "EndTaken";
    case Op::RunsAgain:
        return "RunsAgain";
    case Op::StoppedKept:
        return "StoppedKept";
    case Op::StoppedGone:
        return "StoppedGone";
    case Op::Closed:
        return "Closed";
    }
    return "?";
}

void Apply(PlayerRunState& state, const TALStageLock& lock, Op op) {
    switch (op) {
    case Op::Opened:
        state.Opened(lock);
        break;
    case Op::Run:
        state.Run(lock);
        break;
    case Op::Ended:
        state.Ended(lock, false);
        break;
    case Op::EndedWaiting:
        state.Ended(lock, true);
        break;
    case Op::EndTaken:
        state.EndTaken(lock);
        break;
    case Op::RunsAgain:
        state.RunsAgain(lock);
        break;
    case Op::StoppedKept:
        state.Stopped(lock, true);
        break;
    case Op::StoppedGone:
        state.Stopped(lock, false);
        break;
    case Op::Closed:
        state.Closed(lock);
        break;
    }
}

// The way from a new state to each phase.
void Reach(PlayerRunState& state, const TALStageLock& lock, PlayerPhase phase) {
    switch (phase) {
    case PlayerPhase::Closed:
        return;
    case PlayerPhase::Stopped:
        state.Opened(lock);
        state.Stopped(lock, true);
        return;
    case PlayerPhase::Ready:
        state.Opened(lock);
        return;
    case PlayerPhase::Playing:
        state.Opened(lock);
        state.Run(lock);
        return;
    case PlayerPhase::Ending:
        Reach(state, lock, PlayerPhase::Playing);
        state.Ended(lock, true);
        return;
    case PlayerPhase::Finished:
        Reach(state, lock, PlayerPhase::Playing);
        state.Ended(lock, false);
        return;
    }
}

struct Transition {
    PlayerPhase From;
    Op Operation;
    PlayerPhase To;
};

class RunStateTransitions : public ::testing::TestWithParam<Transition> {};

TEST_P(RunStateTransitions, LeadToTheirPhase) {
    const Transition& t = GetParam();
    TALStage stage;
    const auto lock = stage.Lock();
    PlayerRunState state;
    Reach(state, lock, t.From);
    ASSERT_EQ(state.Phase(lock), t.From);
    Apply(state, lock, t.Operation);
    EXPECT_EQ(state.Phase(lock), t.To) << PhaseName(state.Phase(lock));
}

using P = PlayerPhase;
INSTANTIATE_TEST_SUITE_P(
    Player, RunStateTransitions,
    ::testing::Values(
        // Opening: a chain is built, or the one kept is rewound for a start.
        Transition{P::Closed, Op::Opened, P::Ready}, Transition{P::Stopped, Op::Opened, P::Ready},
        Transition{P::Ready, Op::Opened, P::Ready},
        // Running and the end of the file.
        Transition{P::Ready, Op::Run, P::Playing}, Transition{P::Playing, Op::Ended, P::Finished},
        Transition{P::Playing, Op::EndedWaiting, P::Ending}, Transition{P::Ending, Op::EndTaken, P::Finished},
        // An end that comes again, after a stop or before a start changes nothing.
        Transition{P::Ending, Op::EndedWaiting, P::Ending}, Transition{P::Finished, Op::Ended, P::Finished},
        Transition{P::Stopped, Op::Ended, P::Stopped}, Transition{P::Ready, Op::EndedWaiting, P::Ready},
        Transition{P::Closed, Op::Ended, P::Closed},
        // A loop's rewind or a join plays on; before a start there is nothing to play on.
        Transition{P::Finished, Op::RunsAgain, P::Playing}, Transition{P::Ending, Op::RunsAgain, P::Playing},
        Transition{P::Playing, Op::RunsAgain, P::Playing}, Transition{P::Ready, Op::RunsAgain, P::Ready},
        // Stopping keeps the chain or not; closing always lets it go.
        Transition{P::Playing, Op::StoppedKept, P::Stopped},
        Transition{P::Ending, Op::StoppedKept, P::Stopped},
        Transition{P::Finished, Op::StoppedKept, P::Stopped},
        Transition{P::Ready, Op::StoppedGone, P::Closed}, Transition{P::Closed, Op::StoppedGone, P::Closed},
        Transition{P::Playing, Op::Closed, P::Closed}, Transition{P::Stopped, Op::Closed, P::Closed},
        Transition{P::Ending, Op::Closed, P::Closed}),
    [](const ::testing::TestParamInfo<Transition>& info) {
        return std::string(PhaseName(info.param.From)) + "_" + OpName(info.param.Operation);
    });

// What the player asks of each phase.
TEST(RunState, EachPhaseTellsWhetherTheChainIsReadyStartedAndRunning) {
    struct Case {
        PlayerPhase Phase;
        bool Ready, Started, Running;
    };
    const Case cases[] = {
        {P::Closed, false, false, false}, {P::Stopped, false, false, false}, {P::Ready, true, false, false},
        {P::Playing, true, true, true},   {P::Ending, true, true, false},    {P::Finished, true, true, false},
    };
    TALStage stage;
    const auto lock = stage.Lock();
    for (const Case& c : cases) {
        PlayerRunState state;
        Reach(state, lock, c.Phase);
        SCOPED_TRACE(PhaseName(c.Phase));
        EXPECT_EQ(state.Ready(lock), c.Ready);
        EXPECT_EQ(state.Started(lock), c.Started);
        EXPECT_EQ(state.Running(lock), c.Running);
    }
}

TEST(RunState, AStopEndsARewindUnderWay) {
    TALStage stage;
    const auto lock = stage.Lock();
    PlayerRunState state;
    Reach(state, lock, P::Finished);
    state.SetRewinding(lock, true);
    state.RunsAgain(lock);
    EXPECT_TRUE(state.Rewinding(lock));
    state.Stopped(lock, true);
    EXPECT_FALSE(state.Rewinding(lock));
}

#ifndef NDEBUG
TEST(RunStateDeath, AChangeThePhaseDoesNotAllowIsCaught) {
    // The stream tests before this one leave threads behind: the child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::function<void(PlayerRunState&, const TALStageLock&)> wrong[] = {
        [](PlayerRunState& s, const TALStageLock& l) { s.Run(l); }, // Closed: no chain to run
        [](PlayerRunState& s, const TALStageLock& l) {
            Reach(s, l, P::Playing);
            s.EndTaken(l); // no end waits for the pacer
        },
        [](PlayerRunState& s, const TALStageLock& l) {
            Reach(s, l, P::Playing);
            s.Opened(l); // a playing chain is not opened again without a stop
        },
    };
    for (const auto& change : wrong)
        EXPECT_DEATH(
            {
                TALStage stage;
                const auto lock = stage.Lock();
                PlayerRunState state;
                change(state, lock);
            },
            "phase does not allow");
}
#endif

} // namespace
} // namespace kelvaton
