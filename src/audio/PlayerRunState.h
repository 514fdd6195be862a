#pragma once
// The file player's run state: where its decoding chain stands in one phase, instead of flags that
// could disagree. Every change takes the holder of the player's stage lock, so none can be made
// without it; a change the phase does not allow is a fault of the player, caught by an assert in
// debug builds.
//
//   Closed   no chain (made so, closed, or a new file while stopped)
//   Stopped  a chain kept from a stop: the next start rewinds it, a seek opens the file again
//   Ready    a chain at its place, not started (built, rewound for a start, or sought while stopped)
//   Playing  started and running
//   Ending   decoded to its end; the end waits until the pacer has taken what it still holds
//   Finished at its end: the stop the end posted has not run yet
//
//   Closed, Stopped --Opened--> Ready --Run--> Playing --Ended--> Ending --EndTaken--> Finished
//   Playing --Ended(no wait)--> Finished;   Ending, Finished --RunsAgain--> Playing (a loop's rewind
//   runs on, a joined file is heard)
//   any --Stopped--> Stopped (chain kept) or Closed;   any --Closed--> Closed
//
// Besides the phase: whether a loop's rewind is under way (the next delivery pass ends it), and
// whether a seek waits for the chain with the stage lock let go.
//
// Threads: none of its own. Read and changed only under the player's stage lock.

namespace kelvaton {

class TALStageLock;

enum class PlayerPhase { Closed, Stopped, Ready, Playing, Ending, Finished };

// The phase and operation as text, for failures and test names.
const char* PhaseName(PlayerPhase phase);

class PlayerRunState {
public:
    PlayerPhase Phase(const TALStageLock&) const { return FPhase; }
    // The chain is at a place it can play from (Ready or later).
    bool Ready(const TALStageLock&) const;
    // A start has run and no stop since (Playing, Ending, Finished).
    bool Started(const TALStageLock&) const;
    // The chain plays and its end has not come.
    bool Running(const TALStageLock&) const { return FPhase == PlayerPhase::Playing; }
    bool Rewinding(const TALStageLock&) const { return FRewinding; }
    bool Seeking(const TALStageLock&) const { return FSeeking; }

    // Closed, Stopped or Ready → Ready: a chain opened, or the kept one rewound for a start.
    void Opened(const TALStageLock&);
    // Ready → Playing: the chain runs.
    void Run(const TALStageLock&);
    // Playing → Ending (waitForPacer) or Finished: the chain decoded the whole file. In another
    // phase nothing changes (an end that arrives after a stop or before a start).
    void Ended(const TALStageLock&, bool waitForPacer);
    // Ending → Finished: the pacer took the end.
    void EndTaken(const TALStageLock&);
    // Playing, Ending or Finished → Playing: the loop's rewind runs the chain again, or the joined
    // file is heard. Before a start nothing changes (the chain is run, not started).
    void RunsAgain(const TALStageLock&);
    // Any → Stopped (a chain is kept) or Closed. Ends a rewind under way.
    void Stopped(const TALStageLock&, bool chainKept);
    // Any → Closed.
    void Closed(const TALStageLock&);

    void SetRewinding(const TALStageLock&, bool v) { FRewinding = v; }
    void SetSeeking(const TALStageLock&, bool v) { FSeeking = v; }

private:
    void Enter(PlayerPhase to, bool allowed);

    PlayerPhase FPhase = PlayerPhase::Closed;
    bool FRewinding = false;
    bool FSeeking = false;
};

} // namespace kelvaton
