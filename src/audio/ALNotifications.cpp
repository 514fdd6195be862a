/*
 * Numbers each notification as it is made and settles, under the request's own lock, which stage
 * paces a source.
 */
#include "audio/ALNotifications.h"

#include <atomic>

namespace kelvaton {

namespace {
// The process-wide sequence counter of notifications.
std::atomic<std::uint32_t> gSequence{0};
} // namespace

// fetch_add returns the old count, so the first object gets 1; relaxed order is enough for
// distinct numbers.
TOWNotifyOperation::TOWNotifyOperation(std::uint32_t kinds)
    : Kinds(kinds), Sequence(gSequence.fetch_add(1, std::memory_order_relaxed) + 1) {}

bool TOWPumpRequestOperation::Claim(const TALStage& claimant, std::int32_t priority, bool tellsTaken) const {
    std::lock_guard lock(Mutex);
    // An unclaimed request goes to the first claimant whatever its priority; after a claim at 5,
    // another 5 is refused and a 6 takes over.
    if (State_ == PumpState::psClaimed && PacerPriority >= priority)
        return false;
    Pacer = &claimant;
    PacerPriority = priority;
    TellsTaken = tellsTaken;
    State_ = PumpState::psClaimed;
    return true;
}

TOWPumpRequestOperation::PumpState TOWPumpRequestOperation::State() const {
    std::lock_guard lock(Mutex);
    return State_;
}

bool TOWPumpRequestOperation::PacerTellsTaken() const {
    std::lock_guard lock(Mutex);
    return TellsTaken;
}

const TALStage* TOWPumpRequestOperation::PacingStage() const {
    std::lock_guard lock(Mutex);
    return Pacer;
}

std::int32_t TOWPumpRequestOperation::PacingPriority() const {
    std::lock_guard lock(Mutex);
    return PacerPriority;
}

} // namespace kelvaton
