#pragma once
// TALDSAudioPlayer: the source of the chain. Decodes the file named by FileName into PCM through a
// GStreamer decoding chain (platform/DecodeChain.h) and sends it, block by block, through OutputPin.
//
// What the player does around the chain:
//   * Start: asks downstream whether anyone paces it (pump request), rewinds or builds the chain,
//     announces the decoded format (TOWStartWaveOperation, block length 0, nominal rate 100), runs
//     the chain and sends TOWStartPumpOperation. A start always begins at the beginning of the file.
//   * Delivery: the decoder's streaming thread only copies each chunk into Frames (a ring
//     preallocated for the stream's format) and wakes NotifyThread; NotifyThread copies up to 11
//     chunks per pass out of it into blocks (one block per chunk, stamped with the chunk's times)
//     and sends them; after block BuffersAhead + 1 of each start it sends one TOWSLResumeOperation
//     (priming). After each pass it works out the progress in
//     thousandths and, when it changed, has OnProgress / ProgressPin updated on the main thread.
//   * Run-ahead delivery: when the stage that claimed the pump request tells with each tick how
//     many frames it took (the mixer, whose clock the sound device times), the file is decoded
//     ahead of what is heard, up to AheadTime, as fast as it decodes, and NotifyThread keeps the
//     pacer supplied LeadTime ahead of what it took. Positions and progress then follow what the
//     pacer took (what is being heard), not the decoder; the end of the file is taken when the
//     pacer has taken all but less than one of its blocks.
//   * End of file: the chain's end reaches the main thread; without Loop the player stops itself
//     (announcing TOWEndStopOperation when RestartOnNewFile), after which GetPosition() equals
//     GetStopPosition(); with Loop it rewinds and plays on without a new announcement, and its
//     position never reaches the end (it reads 0 from the end of the file until the rewind).
//   * Joining the next file: with NextFileName set, delivering ahead and without Loop, the end of
//     the file's decoding opens the next file and decodes it behind the tail of this one, into the
//     same queue, so that its first frame follows this file's last in the stream. When the pacer
//     takes that frame the join is heard: FileName, positions and progress become the joined
//     file's and OnJoined runs on the main thread. A next file that cannot be opened, or decodes to
//     another stream format, is not joined: this file ends as it would without one (the owner's
//     own start of that file then reports why). A stop, a seek or a new file before the join is
//     heard drops the next file and what was decoded of it.
//   * Errors: failures of the chain go to Graph.OnError or leave the operation as GraphError
//     "%s - %u - %X" (for example "Can't open file : NAME . - CODE - HEX"); nothing is sent
//     downstream for a file that cannot be opened. A chain that fails while running is stopped.
//
// Threads:
//   * main thread: every operation and property setter below; the chain's end-of-file, error and
//     warning events and the progress updates are posted to it through the IMainThreadPoster given
//     at construction. Values arriving on EnablePin, FileNamePin and PausePin, and a start or stop
//     request coming up OutputPin, are posted there too, so every player command runs on the main
//     thread.
//   * NotifyThread (real-time priority where allowed): the delivery passes, holding the stage lock;
//     the downstream handlers of the blocks run inside them.
//   * GStreamer's streaming thread: only the chunk copy into Frames (its producer); Frames' consumer
//     is whichever thread holds the stage lock (NotifyThread's passes, TakeFrames on the pacer's
//     thread, the main thread's seek, stop and end of file).
//
// Run state: where the chain stands is one PlayerRunState (closed, stopped, ready, playing, ending,
// finished; see PlayerRunState.h), changed only under the stage lock. Enabled and Paused are the
// properties of the same names. Each run of the chain (a start, stop, seek, rewind or new file
// begins one), each chain opened and each place the stream starts from has its Epoch: the chain's
// events reach the main thread stamped with their run and chain and are dropped when stale.
//
// Seek: the chain's seek waits (up to seconds) for the chain to settle at the new place. The
// player marks its run as seeking under the stage lock and lets the lock go for that wait, so the
// pacer's takes (the sound device's thread) go on meanwhile; delivery passes send nothing until the
// seek is done and the lock is taken again.
//
// Locks, in nesting order: the graph lock (Stop, the end-of-file stop and destruction take it
// exclusively, before the stage lock) → the stage lock (TALStage; guards every property and the
// state below; held by NotifyThread for a whole pass, by the main thread while it changes state
// or sends, not while a seek waits for the chain; the seek's OnSeekBegins takes it inside the
// chain's seek, no lock of the chain held) → leaf locks: ProgressMutex (the progress value for the main
// thread), MainWork's (commands waiting for the main thread), the events' own. Frames takes no lock (see
// FrameRing.h).

#include "audio/ALPins.h"
#include "audio/ALStage.h"
#include "audio/Epoch.h"
#include "audio/FormatRecord.h"
#include "audio/GraphSettings.h"
#include "audio/MainThreadNotifier.h"
#include "audio/PlayerJoin.h"
#include "audio/PlayerRunState.h"
#include "audio/ThreadEvent.h"
#include "platform/FrameRing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvaton {

class DecodeChain;
struct DecodedFormat;

enum class TSLClockSource { csInternal, csExternal };

// The player's clock input: every notification that arrives on it is one tick (csExternal). It is
// an audio sink pin, so any audio source can serve as the clock.
class ClockSinkPin : public TALOWAudioSinkPin {
public:
    ClockSinkPin(TALStage& owner, NotifyHandler handler) : TALOWAudioSinkPin(owner, std::move(handler)) {}
};

class TALDSAudioPlayer : public TALStage {
public:
    using ProgressEvent =
        std::function<void(TALStage& Sender, int StartFrame, int EndFrame, int CurrentFrame)>;
    using NotifyEvent = std::function<void(TALStage& Sender)>;

    // Main thread. The poster runs the player's main-thread work (progress, end of file, errors).
    explicit TALDSAudioPlayer(IMainThreadPoster& poster);
    // Main thread, no stage lock held: stops without announcement, closes the chain, sends a
    // TOWStopOperation downstream, ends NotifyThread and disconnects the pins.
    ~TALDSAudioPlayer() override;

    // ---- Operations (main thread, no stage lock held; may block while GStreamer changes state or
    //      opens a file; may throw GraphError and whatever a downstream stage throws) ----

    // Enabled := true; when it was false, runs the start procedure; Enabled goes back to false when
    // the chain is not ready afterwards (no FileName, or OnError handled a failure).
    void Start();
    // Enabled := false; when it was true, runs the stop procedure (announcement TOWEndStopOperation
    // when RestartOnNewFile; the chain is closed when FileName differs from the file last started).
    void Stop();
    // Nothing when Paused. When Enabled: sends TOWSLPauseOperation; when started, pauses the chain and
    // Paused becomes whether that worked.
    void Pause();
    // Nothing unless Paused. Paused := false; when Enabled: sends TOWSLResumeOperation and runs the
    // chain when it is ready.
    void Resume();
    // Moves the play position (100-ns units), opening the chain for FileName first when needed.
    void Seek(std::int64_t position);
    // Play position / end of the file, 100-ns units; 0 without a chain. The position is the place
    // the stream last began from (a start, a seek, a heard join) plus the frames heard since: those
    // the pacer took, or those sent when nobody tells what is taken. It holds while paused and once
    // stopped; after the end it equals the stop position. While looping it reads 0 rather than the
    // end. An open file whose length nobody knows yet (neither its headers
    // nor the decoder so far) has the stop position UnknownStopPosition, so a position of 0 is not
    // taken for its end; the decoder's end makes it known.
    static constexpr std::int64_t UnknownStopPosition = -1;
    std::int64_t GetPosition() const;
    std::int64_t GetStopPosition() const;
    // Releases the chain (and with it the file).
    void Close();

    // ---- Joining (main thread, no stage lock held) ----

    // The file to join after this one ends (see the header); empty for none. Read when this file
    // has been decoded to its end, and emptied when its join begins: the owner names the next one
    // once OnJoined has run. A join already under way is not changed.
    void SetNextFileName(const std::string& name);
    std::string NextFileName() const;
    // Runs on the main thread once a joined file is heard; FileName() is then that file.
    void SetOnJoined(NotifyEvent handler);

    // ---- Properties (getters: any thread; setters: main thread, no stage lock held) ----

    bool Enabled() const;
    void SetEnabled(bool v); // true = Start, false = Stop
    bool Paused() const;
    void SetPaused(bool v); // not started: stored; otherwise Pause / Resume
    TSLClockSource ClockSource() const;
    void SetClockSource(TSLClockSource v);
    bool Loop() const;
    void SetLoop(bool v);
    std::string FileName() const;
    void SetFileName(const std::string& name); // a different name: the "new file" cases
    bool RestartOnNewFile() const;
    void SetRestartOnNewFile(bool v);
    std::int32_t PumpPriority() const;
    void SetPumpPriority(std::int32_t v);
    std::uint32_t BuffersAhead() const;
    void SetBuffersAhead(std::uint32_t v);

    // Main thread, before streaming.
    GraphSettings& Graph() { return FGraph; }
    void SetOnProgress(ProgressEvent handler); // runs on the main thread
    void SetOnStop(NotifyEvent handler);       // runs on the thread that stops the chain
    // Runs on the main thread, no stage lock held, once the file has played to its end and the
    // player has stopped by itself (GetPosition() equals GetStopPosition() from then on). Never
    // with Loop, nor for a file whose end was joined by the next.
    void SetOnEnded(NotifyEvent handler);

    // ---- Pins ----
    TALOWAudioSourcePin& OutputPin() { return Output; }
    TOWBoolSinkPin& EnablePin() { return EnableIn; }
    TOWTextSinkPin& FileNamePin() { return FileNameIn; }
    TOWIntegerSourcePin& ProgressPin() { return ProgressOut; } // value in thousandths (0 … 1000)
    TOWBoolSinkPin& PausePin() { return PauseIn; }
    ClockSinkPin& ClockPin() { return ClockIn; }

    // The format record last announced downstream (any thread).
    FormatRecord Format() const;

private:
    enum class Announce { None, Stop, EndStop };

    // Procedures (main thread). Those taking a TALStageLock need the stage lock: the caller passes
    // its holder.
    void StartProcedure(bool fromStep2, bool compareFormat);
    // The start procedure's steps under the stage lock: the pump request and what it tells of the
    // pacing; the decoded format announced (or, comparing, kept when the stream stays the same);
    // the delivery's counts and the place heard begun for a run from the file's beginning.
    void AskForPacer(const TALStageLock&);
    void AnnounceFormat(const TALStageLock&, bool compareFormat);
    void BeginDelivery(const TALStageLock&);
    bool OpenChain(); // stage lock not held
    void StopProcedure(const TALStageLock&, Announce announce, bool close);
    // Seek's part under the stage lock before the chain seeks: drops what was sent and decoded of
    // the old place, marks the run as seeking and begins the run of the new place (returned).
    Epoch BeginSeek(const TALStageLock&, std::int64_t position);
    void CloseLocked(const TALStageLock&);
    void Rewind(const TALStageLock&, bool run);
    void ComputeProgress(const TALStageLock&);
    void DeliveryPass(const TALStageLock&, bool all = false);
    // After each block of a start: the resume that follows block BuffersAhead + 1 (priming).
    void CountPrimed(const TALStageLock&);
    void ApplyPacing(const TALStageLock&);
    void TakeFrames(const TALStageLock&, std::uint32_t frames);
    // The position heard (100-ns units): the one held while paused or stopped, the end once the
    // file has played to it, else the current place's offset plus the frames taken in it.
    std::int64_t HeardAt(const TALStageLock&) const;
    std::int64_t LivePosition(const TALStageLock&) const;
    // What is sent from now on plays from offset in the file.
    void BeginPlace(const TALStageLock&, std::int64_t offset);
    void CheckEndTaken(const TALStageLock&);
    // The bytes of AheadTime in format f: the run-ahead limit (the ring holds twice as much).
    static std::size_t AheadBytes(const DecodedFormat& f);
    // Tells the chain that decodes (the joined one behind a join) that the ring's backlog fell or
    // room was made in it.
    void WakeDecoder();
    // Tells downstream to drop what it still holds of ours (a seek, a stop by the owner).
    void DropDelivered(const TALStageLock&);
    // What the pacer holds of ours: the ring's count (bytes in the announced format's frames, counted
    // again when a start announces another), the one the decoder's pacing reads too.
    std::uint64_t HeldFrames() const {
        return FFormat.BlockAlign ? Frames.HeldBytes() / FFormat.BlockAlign : 0;
    }
    void NewRun() { RunEpoch.store(RunEpoch.load().Next()); } // posted chain events go stale

    // The chain for path, its events stamped with epoch. Throws ChainError. Stage lock not held.
    std::unique_ptr<DecodeChain> MakeChain(const std::string& path, Epoch epoch);
    // Joining (ALDSAudioPlayerJoin.cpp). TryJoin: main thread, stage lock not held; true when the
    // next file now decodes behind the tail of the chain that ended. CheckJoinHeard / JoinHeard: the
    // pacer's thread (from TakeFrames) or the main thread. FinishJoin: main thread, after JoinHeard.
    // DropJoin: a join not yet heard is given up (its chain closes; the caller clears the queue).
    bool TryJoin(ChainStamp ended);
    void CheckJoinHeard(const TALStageLock&);
    void JoinHeard(const TALStageLock&);
    void FinishJoin();
    void DropJoin(const TALStageLock&);

    // Chain events, posted to the main thread with the run (and chain) they came in; dropped when
    // the run has ended since.
    void HandleEndOfStream(ChainStamp sent);
    void HandleEndStopRequest(Epoch run);
    void HandleAbort(Epoch run);
    void HandleProgress();
    void PostToMain(std::function<void()> fn);

    // Pin handlers (stage lock held, delivering thread).
    void OutputUpstream(const TALStageLock& lock, const NotifyPtr& n);
    void ClockTick(const TALStageLock& lock, const NotifyPtr& n);
    void TakeTick(const TALStageLock&, const TOWNotifyOperation& tick, const TALStage* pacer);

    void NotifyThreadLoop();

    IMainThreadPoster& Poster;

    // Settings and state, guarded by the stage lock.
    // Enabled defaults to true, but a player made with no FileName cannot start, so it is false
    // from the moment it exists: Start() is what enables it.
    bool FEnabled = false;
    bool FPaused = false;
    TSLClockSource FClockSource = TSLClockSource::csInternal;
    bool FLoop = false;
    std::string FFileName;
    bool FRestartOnNewFile = true;
    std::int32_t FPumpPriority = 0;
    std::uint32_t FBuffersAhead = 0;
    GraphSettings FGraph;
    ProgressEvent FOnProgress;
    NotifyEvent FOnStop;
    NotifyEvent FOnEnded;

    FormatRecord FFormat;
    std::unique_ptr<DecodeChain> Chain; // ChainBuilt = Chain != nullptr
    Epoch ChainEpoch;                   // Chain's, in its events
    Epoch LastChainEpoch;               // the last given to a chain

    // Joining (guarded by the stage lock).
    std::string FNextFileName;
    NotifyEvent FOnJoined;
    PlayerJoin Join;      // the next file's chain behind this one's tail, until the join is heard
    PlayerRunState State; // the phase of the chain: has one, ready, started, running, at its end
    std::string OpenedFileName;
    bool SelfPaced = true;
    const TALStage* PacingStage = nullptr;
    bool FirstTick = true;
    std::uint32_t LastTickId = 0;
    std::uint32_t BlockCount = 0;
    bool Primed = false;
    int LastProgress = -1;
    // Main thread: the value the last OnProgress reported. Two requests handled together read the
    // same stored value; the second reports nothing.
    int ReportedProgress = -1;

    // Run-ahead delivery (guarded by the stage lock).
    static constexpr std::int64_t LeadTime100ns = 1'000'000; // kept with the pacer: 100 ms
    // The pacer is topped up to the lead once what it holds is down to this: the notify thread
    // wakes about every other block the pacer takes instead of after each one.
    static constexpr std::int64_t RefillTime100ns = LeadTime100ns / 2;
    static constexpr std::int64_t AheadTime100ns = 5'000'000; // decoded ahead of what is heard
    bool RunAhead = false;
    std::atomic<bool> Ahead{false};   // RunAhead, for the decoder's streaming thread
    std::atomic<bool> Starving{true}; // the notify thread found no chunk: the next one wakes it
    // Frames sent and frames taken since the start. ConsumedFrames is what is heard: the frames
    // the pacer told it took, or, when nobody tells, every frame sent. The position heard is
    // worked out from it (HeardAt).
    std::uint64_t SentFrames = 0;
    std::uint64_t ConsumedFrames = 0;
    std::uint32_t LastTakenFrames = 0;
    Epoch EndRun; // the run whose end waits for the pacer (State Ending)
    // A place in the file the stream plays from: the frames taken from StartFrame on are the
    // file's from Offset (100-ns units) on. A start, a seek and a heard join begin one.
    struct HeardPlace {
        std::uint64_t StartFrame = 0;
        std::int64_t Offset = 0;
    };
    HeardPlace Place;
    // A loop's rewind: the beginning of the file, once the pacer has taken the tail before it.
    std::optional<HeardPlace> NextPlace;
    // While paused, and once stopped by the owner or by the end: the position then. (The decoder
    // has gone on past it, and what the pacer still takes waits at the paused device.)
    std::optional<std::int64_t> HeldPosition;

    // Bumped whenever the chain is stopped, rewound or sought, so that an end of file or an error
    // posted by an earlier run is recognised as stale on the main thread.
    std::atomic<Epoch> RunEpoch;

    std::mutex ProgressMutex; // guards ProgressValue / ProgressMax; leaf
    int ProgressValue = 0;
    int ProgressMax = 1000;

    // The decoded frames waiting to be sent, and the run-ahead backlog the decoder's pacing reads
    // (what waits here plus what the pacer holds). Sized in OpenChain for the file's format (twice
    // AheadTime), before its chain runs. Producer: the decoding chain's streaming thread; consumer:
    // whichever thread holds the stage lock.
    FrameRing Frames;
    ThreadEvent Wake{false};                // auto-reset: a chunk arrived (or terminate)
    ThreadEvent BlockDelivered{true, true}; // manual-reset: a pass sent at least one block
    std::atomic<bool> Terminating{false};

    // Pins (after the state their handlers use).
    TALOWAudioSourcePin Output;
    TOWBoolSinkPin EnableIn;
    TOWTextSinkPin FileNameIn;
    TOWIntegerSourcePin ProgressOut;
    TOWBoolSinkPin PauseIn;
    ClockSinkPin ClockIn;

    MainThreadQueue MainWork; // work posted to the main thread, run in order

    std::thread NotifyThread; // last: started when everything above exists
};

} // namespace kelvaton
