/*
 * Moves the player through its phases under the stage lock, whose holder each method but the text
 * lookup and the private setter takes as proof. Opened, Run and EndTaken go through Enter, which
 * asserts that the phase they start from is a legal one. Ended and RunsAgain instead ignore a call
 * that comes in the wrong phase, since such calls can arrive late. Stopped and Closed work from
 * wherever the player stands.
 */
#include "audio/PlayerRunState.h"

#include <cassert>

namespace kelvaton {

const char* PhaseName(PlayerPhase phase) {
    switch (phase) {
    case PlayerPhase::Closed:
        return "Closed";
    case PlayerPhase::Stopped:
        return "Stopped";
    case PlayerPhase::Ready:
        return "Ready";
    case PlayerPhase::Playing:
        return "Playing";
    case PlayerPhase::Ending:
        return "Ending";
    case PlayerPhase::Finished:
        return "Finished";
    }
    return "?";
}

bool PlayerRunState::Ready(const TALStageLock& lock) const {
    return FPhase == PlayerPhase::Ready || Started(lock);
}

bool PlayerRunState::Started(const TALStageLock&) const {
    return FPhase == PlayerPhase::Playing || FPhase == PlayerPhase::Ending || FPhase == PlayerPhase::Finished;
}

// The caller works out allowed from the old FPhase before it is overwritten here. With asserts
// compiled out, nothing reads allowed and the phase changes regardless.
void PlayerRunState::Enter(PlayerPhase to, [[maybe_unused]] bool allowed) {
    assert(allowed && "the player's phase does not allow this change");
    FPhase = to;
}

void PlayerRunState::Opened(const TALStageLock&) {
    Enter(PlayerPhase::Ready,
          FPhase == PlayerPhase::Closed || FPhase == PlayerPhase::Stopped || FPhase == PlayerPhase::Ready);
}

void PlayerRunState::Run(const TALStageLock&) {
    Enter(PlayerPhase::Playing, FPhase == PlayerPhase::Ready);
}

void PlayerRunState::Ended(const TALStageLock&, bool waitForPacer) {
    if (FPhase == PlayerPhase::Playing)
        FPhase = waitForPacer ? PlayerPhase::Ending : PlayerPhase::Finished;
}

void PlayerRunState::EndTaken(const TALStageLock&) {
    Enter(PlayerPhase::Finished, FPhase == PlayerPhase::Ending);
}

void PlayerRunState::RunsAgain(const TALStageLock& lock) {
    if (Started(lock))
        FPhase = PlayerPhase::Playing;
}

void PlayerRunState::Stopped(const TALStageLock&, bool chainKept) {
    FPhase = chainKept ? PlayerPhase::Stopped : PlayerPhase::Closed;
    FRewinding = false;
}

void PlayerRunState::Closed(const TALStageLock&) {
    FPhase = PlayerPhase::Closed;
}

} // namespace kelvaton
