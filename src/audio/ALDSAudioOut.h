#pragma once
// TALDSAudioOut: plays the stream it receives on a sound device, through a render chain on the sound
// server's client library (platform/RenderChain.h).
//
// What the output decides:
//   * Every TOWStartWaveOperation gets a chain for the announced format on the chosen device (the
//     open chain is kept when it was opened for the same and has not failed, so a new row does not
//     connect to the server again); the device starts when the stream's TOWSLResumeOperation is
//     processed (priming) and pauses at once on TOWSLPauseOperation, ahead of anything queued.
//   * While the device plays and drives the clock, the block it asks for is made by one plain
//     render call on its own thread (RenderNext) and written at once: it never waits in a queue.
//     Blocks made otherwise (before the device plays, while it is held, a block the mixer owed
//     made when its input arrives) go to RenderQueue by reference; the device takes them first
//     when it asks for more (its feeder, Feed), or at once when one arrives while the device has
//     room for it. Blocks before any announcement are dropped; blocks between the announcement
//     and the resume wait and are played when the device starts.
//   * A source's HoldDeviceOperation holds the device at once (and lets it go on at the resume);
//     its DropQueuedOperation (a seek, a stop by its owner) drops RenderQueue and what the device
//     holds, so the new place or the silence is heard within a few milliseconds.
//   * One clock: the device's. While the device plays, the clock that makes the blocks (the
//     mixer's) is driven by the device: when the device asks for data, its own thread runs that
//     clock's tick for each block it has room for (ClockDrive::TickHere), the block goes down the
//     stream on that thread (equalizer, meters, analysers), arrives here, is handed back by the
//     render call and written by the device's thread. So exactly as many blocks are made as the device plays,
//     whatever the drift between the device's clock and the system's: none is stretched, dropped or inserted
//     in steady play; per request only the device's thread wakes, and the clock's own thread sleeps. While
//     the device is not playing (before the stream's resume, paused, lost) the clock runs on its
//     own deadlines and RenderQueue keeps at most MaxQueuedBlocks blocks (the oldest are dropped
//     beyond that).
//   * The device figures (DefaultDeviceBufferTime, RequestPercent): the server keeps 110 ms and
//     asks for a third of it at a time, so a change upstream is heard within about 100 ms and the
//     program and the server wake about 30 times a second for the stream.
//   * A block without a valid time stamp is timed from the previous one's end: 1024 frames at
//     44100 Hz get 0, 232199, 464398, … (100-ns units); RunningTime() is the end of the last block
//     handed to the device.
//   * Pacing (EnableMasterPumping): the output may claim a source's pump request and then sends it
//     one TOWMasterPumpOperation per block duration from ClockThread.
//   * Connecting to the sound server holds no stage lock: the announcement only begins it (which
//     fails at once when no server can be reached) and the chain's own thread waits for the
//     server's answer, picks the output and makes the stream, so a slow or silent server holds up
//     nothing but the sound.
//   * What it receives, it passes on at HeardOutputPin when it is heard: the level meters and
//     analysers listen there, so they show what the ear hears, not what was made some time before
//     (HeardQueue.h). Blocks go on in order once the device's delay at their writing has passed;
//     the other notifications go in order with them. What the device drops (a seek, a stop) is never
//     passed on; what it holds while paused waits until it plays. While the device does not play
//     (before its start, lost, no chain), and after a flush while it is held (a stop or a seek
//     while paused, until the hold ends), everything goes on at once, as it arrives: a stop empties
//     the meters as the silence after it comes.
//   * Errors: "Can't render audio output." (no sound server to reach) and "Can't start render."
//     go to Graph.OnError or leave the handler as GraphError "%s - %u - %X", which travels back
//     to whoever sent the announcement or the resume (the player's Start on the main thread). An
//     error arising on a stream thread is posted to the main thread and raised there instead, so
//     it never unwinds a stream thread; so is "Can't render audio output." when a server that was
//     reached fails before the stream is made (it then counts as a lost device). The first build steps
//     ("Can't build DirectShow graph.", "Can't create audio render filter.") reach OnError only.
//   * A device that is lost (sound server gone) or fails stops playback; the format is kept, and
//     the next TOWStartPumpOperation or TOWSLResumeOperation (in this program: the next Play)
//     rebuilds the chain and starts the device again, reporting the error when it still fails.
//
// Threads:
//   * the input handler: the delivering thread (the device's thread while it drives the clock, the
//     mixer's clock thread otherwise; the main thread for the first announcement and for a
//     source's start-pump), with the stage lock held;
//   * the device's own thread (Feed, RenderNext): first waits for the sound server and makes the
//     stream (the chain does that, no lock of ours held); then hands RenderQueue's blocks to the
//     device and renders the next ones; it holds no lock of ours while a tick runs (the tick takes the stage
//     locks in stream order, this stage's last). Control calls on the device never wait for it;
//   * ClockThread (raised priority, ThreadEvent.h): pacing ticks, only while pacing; it is started
//     by the first pacing tick, so an output that never paces has none;
//   * main thread: the property setters, the device-failure events (posted through the
//     IMainThreadPoster given at construction), errors raised on stream threads, and the
//     destruction of released chains (their device threads are joined where no stage lock is held).
//
// Locks, in nesting order: the stage lock (settings, the pending list and all flags) → the locks of
// the stages listening at HeardOutputPin; the stage lock → leaf locks: HeardMutex (Held),
// QueueMutex (RenderQueue), DriveMutex (the clock drive), ClockMutex (the pacing wake-ups),
// DeliveredMutex, ChainMutex (the chain pointer for readers without the stage lock, and the
// released chains), MainWork's. The device's own lock is a leaf inside its calls.

#include "audio/ALAudioBuffer.h"
#include "audio/ALPins.h"
#include "audio/ALStage.h"
#include "audio/FormatRecord.h"
#include "audio/GraphSettings.h"
#include "audio/HeardQueue.h"
#include "audio/MainThreadNotifier.h"
#include "audio/RingQueue.h"
#include "audio/SharedClock.h"
#include "platform/RenderChain.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvaton {

class ChainError;
class SoundDevice;
struct RenderOptions;

// Which sound device: "Default" (any letter case) is the system's default output; another name is
// a device's display name; when it is not found, AlternativeDevices are tried in order; "None" or
// an empty name, or nothing found, means the system's default output.
struct OutputDeviceChoice {
    std::string DeviceName = "Default";
    std::vector<std::string> AlternativeDevices;
    bool operator==(const OutputDeviceChoice&) const = default;
};

class TALDSAudioOut : public TALStage {
public:
    // Main thread. The poster runs device-failure events and errors of stream threads.
    explicit TALDSAudioOut(IMainThreadPoster& poster);
    // Main thread, no stage lock held: disconnects the input, stops playback, releases the chain
    // and ends both threads.
    ~TALDSAudioOut() override;

    // ---- Properties (getters: any thread; setters: main thread, no stage lock held) ----
    bool Enabled() const;
    void SetEnabled(bool v);
    OutputDeviceChoice AudioOutputDevice() const;
    // A different device stops playback and releases the chain; the next announcement, start-pump
    // or resume builds the chain on the new device.
    void SetAudioOutputDevice(const OutputDeviceChoice& device);
    // The same choice made while the stream plays: an open chain that has not failed keeps
    // playing, its stream moved to the new device without a gap; otherwise as
    // SetAudioOutputDevice. A choice of the system's default moves the stream to the device that
    // is the default now, also when it was the choice already.
    void MoveAudioOutputDevice(const OutputDeviceChoice& device);
    bool EnableMasterPumping() const;
    void SetEnableMasterPumping(bool v);
    // Main thread, before streaming.
    GraphSettings& Graph() { return FGraph; }

    // What opens the device (by default the sound server's stream, RenderChain::OpenInBackground):
    // given the names of the outputs to look for, in order (none found or none named: the default
    // output). It is called with the stage lock held, so it must not wait for the sound server.
    // Main thread, before streaming; a test puts a device of its own here.
    using DeviceOpener = std::function<std::unique_ptr<SoundDevice>(
        const std::vector<std::string>& deviceNames, const RenderFormat& format, const RenderOptions& options,
        std::function<void(const std::string& text, std::uint32_t code, bool deviceLost)> onFailure)>;
    void SetDeviceOpener(DeviceOpener opener);

    // Blocks kept in RenderQueue while the device does not time the stream (oldest dropped first;
    // at least 1), and the device's buffer (applies from the next chain build).
    std::size_t MaxQueuedBlocks() const;
    void SetMaxQueuedBlocks(std::size_t v);
    static constexpr std::size_t DefaultMaxQueuedBlocks = 8;
    // The device figures, chosen by measurement on PulseAudio and PipeWire's PulseAudio service.
    // The server keeps DefaultDeviceBufferTime buffered in all (its own queue and the sink's) and
    // asks for RequestPercent of it at a time. What the sink keeps is about half of what the buffer
    // holds beyond two requests: with a request of half the buffer the sink is left nothing and the
    // server wakes some 2000 times a second; with a third or less it keeps 20 ms or more and the
    // server wakes about as often as for any player. So: 110 ms, asked for 33 ms at a time: about
    // 30 requests a second, a change in the window heard 50 to 110 ms later, and two requests in
    // hand when the server asks, which a busy machine needs not to run dry.
    static constexpr std::chrono::milliseconds DefaultDeviceBufferTime{110};
    static constexpr int RequestPercent = 30;
    static constexpr std::chrono::milliseconds LeastDeviceBufferTime{10};
    // The piece the device asks for at a time, for a device buffer of `buffer`.
    static std::chrono::microseconds DevicePeriod(std::chrono::microseconds buffer);
    std::chrono::milliseconds DeviceBufferTime() const;
    void SetDeviceBufferTime(std::chrono::milliseconds v);

    // ---- Pins ----
    TALOWAudioSinkPin& InputPin() { return Input; }
    // What the input received, as it is heard (see above). Delivered on the device's thread (with
    // this stage's lock held) or on the input's delivering thread.
    TALOWAudioSourcePin& HeardOutputPin() { return HeardOut; }
    TOWBoolSinkPin& EnablePin() { return EnableIn; }

    // ---- What can be observed (any thread) ----
    bool ChainBuilt() const;
    bool StreamStarted() const;
    bool DeviceRunning() const;
    bool DevicePaused() const;
    std::size_t QueuedBlocks() const;
    std::uint64_t DroppedBlocks() const { return Dropped.load(); }
    // Times a source had what the device holds dropped (DropQueuedOperation: a seek, a stop).
    std::uint64_t DeviceFlushes() const { return Flushes.load(); }
    // Blocks made by ticks of the clock run on the device's request since creation (see "One
    // clock" above).
    std::uint64_t DemandedTicks() const { return Demanded.load(); }
    // Times the device ran dry while playing, over the chains made since creation.
    std::uint64_t Underruns() const;
    // True while the device times the clock that makes the blocks.
    bool DrivingClock() const;
    // End time (100 ns) of the last block handed to the device.
    std::int64_t RunningTime() const { return FRunningTime.load(); }
    std::uint64_t DeliveredBlocks() const;
    // Waits until at least count blocks have been handed to the device since creation.
    bool WaitForDelivered(std::uint64_t count, std::chrono::milliseconds timeout) const;

    // The description the device is given for an announced record: an 18-byte plain PCM
    // description (tag 1) for stereo with front left + front right, mono with front left (or front
    // left + front right), and any stream of at most 2 channels and 16 bits; otherwise the whole
    // 40-byte record.
    static std::vector<std::uint8_t> DeviceFormatDescription(const FormatRecord& record);

private:
    void InputNotify(const TALStageLock&, const NotifyPtr& n);
    // HeardOutputPin: n held or passed on at once; what is due passed on (the device's thread, from
    // the feeder); everything held but the blocks passed on (the device stopped: it dropped what it
    // held and is held no longer).
    void PassOnHeard(const TALStageLock&, const NotifyPtr& n);
    void PassOnDue();
    void DropHeard(const TALStageLock&);
    void EndHeardHold(const TALStageLock&); // the device is no longer held: its play clock goes on
    void SendHeard(const TALStageLock&);    // HeardDue, in order, then emptied
    // The oldest pending notification, handed to the handler of its kind.
    void ProcessOnePending(const TALStageLock&);
    // One notification, handed to the handler of its kind.
    void Process(const TALStageLock&, const TOWNotifyOperation& n);
    void OnStartWave(const TALStageLock&, const TOWStartWaveOperation& start);
    void OnStartPump(const TALStageLock&);
    void OnResume(const TALStageLock&);
    void OnPumpRequest(const TOWPumpRequestOperation& request);
    void OnBlock(const TALStageLock&, const TALAudioBuffer& block);
    void HandlePause(const TALStageLock&);
    void ReleaseHold(const TALStageLock&);
    void DropQueued(const TALStageLock&);
    void PrepareStream(const TALStageLock&);
    void BuildChain(const TALStageLock&);
    // A failure to open the chain: "Can't render audio output." is reported (Report); the first
    // build steps only to OnError, when assigned.
    void ReportBuildError(const ChainError& e);
    void StartDevice(const TALStageLock&);
    void StopPlayback(const TALStageLock&);
    void ReleaseChain(const TALStageLock&);
    void DestroyRetiredChains(); // no stage lock held
    void Enqueue(const TALStageLock&, const TALAudioBuffer& block);
    void SendTickUpstream();
    void Report(const std::string& message, std::uint32_t code); // OnError / raise / post
    void PostToMain(std::function<void()> fn);
    void HandleDeviceFailure(std::uint64_t generation, bool deviceLost);
    // Main thread: the chain's connection, begun in the background, failed before it could play.
    void HandleOpenFailure(std::uint64_t generation, std::uint32_t code);

    // ---- The device's pull: the device's own thread (its feeder), no lock of ours held ----
    // What the device has room for: RenderQueue's blocks first (FeedQueued), then one RenderNext
    // per block that fits, each written as it is made.
    void Feed(SoundDevice& device, std::size_t room, std::size_t request);
    // The oldest queued blocks, as far as they fit in room (the first of a request also when it is
    // larger, once the device has room for a request). False when one is left that does not fit.
    bool FeedQueued(SoundDevice& device, std::size_t& room, std::size_t request, bool& first);
    // The device asks for up to `frames` frames: one plain call that renders the stream's next
    // block here and returns it.
    //   * Runs one tick of the clock the device drives (ClockDrive::TickHere) on this thread: the
    //     mixer makes its block, which goes down the stream (equalizer, meters, analysers) and,
    //     arriving at this output's input, is caught for this call and returned by reference. It
    //     never enters RenderQueue.
    //   * Never waits for another thread's progress, does no I/O and allocates nothing (the block
    //     is the mixer's pooled one); the only waits are the stage locks the tick takes in stream
    //     order, each held by others only for a block or a setting.
    //   * Underrun: when the tick makes nothing (the mixer lacks input), an empty block: nothing
    //     is written now, the device plays what it holds and, once dry, silence (Underruns());
    //     the block the mixer owes is made when its input arrives, on that thread, and waits in
    //     RenderQueue for the device's next request.
    //   * Also empty, without a tick, when no clock is driven or `frames` is less than the last
    //     block; empty when the clock has ended (the drive is let go) or the device stopped
    //     playing during the tick (what the tick made then is queued).
    TALAudioBuffer RenderNext(std::size_t frames);
    void Deliver(SoundDevice& device, const TALAudioBuffer& block); // the device's thread
    void TakeDrive(const TALStageLock&);
    void LetGoOfDrive();
    void AdviseTicks(std::int64_t period); // render thread
    void CancelTicks();
    void ClockThreadLoop();
    void ClockTick();

    IMainThreadPoster& Poster;
    const std::thread::id MainThread;

    // Guarded by the stage lock.
    bool FEnabled = true;
    OutputDeviceChoice FDevice;
    bool FEnableMasterPumping = false;
    GraphSettings FGraph;
    std::size_t FMaxQueuedBlocks = DefaultMaxQueuedBlocks;
    std::chrono::milliseconds FDeviceBufferTime = DefaultDeviceBufferTime;
    FormatRecord Format;
    bool FormatKnown = false;
    std::uint32_t BlockLength = 0;
    RingQueue<NotifyPtr> PendingList; // keeps its storage, as RenderQueue does
    bool FStreamStarted = false;
    bool FDevicePaused = false;
    bool Primed = false;
    bool StopWhenDrained = false;
    bool DeviceLost = false; // the device failed: the next start-pump or resume prepares it again

    // Read by Feed too.
    std::atomic<bool> FDeviceRunning{false};
    std::atomic<bool> IsPacing{false};
    std::atomic<bool> Prefilling{false};
    std::atomic<std::int64_t> FRunningTime{0};
    std::atomic<std::int64_t> LastPeriod{-1};
    std::atomic<std::uint64_t> ChainGeneration{0};
    std::atomic<std::uint64_t> Dropped{0};
    std::atomic<std::uint64_t> Flushes{0};

    // The chain: used and replaced with the stage lock held; replaced with ChainMutex held too, so
    // that Underruns() and the feeder may read it without the stage lock. Released chains wait in
    // Retired (ChainMutex) until they can be destroyed without a stage lock held.
    std::unique_ptr<SoundDevice> Chain;
    std::vector<std::unique_ptr<SoundDevice>> Retired;
    // What a chain is opened for: kept while the next announcement asks for the same.
    struct ChainPlan {
        OutputDeviceChoice Device;
        RenderFormat Format;
        std::int64_t BufferTimeUs = 0;
        std::int64_t RequestTimeUs = 0;
        std::string Name;
        bool operator==(const ChainPlan&) const = default;
    };
    ChainPlan OpenPlan;  // stage lock
    DeviceOpener Opener; // stage lock
    std::atomic<bool> HasChain{false};
    // The device of Chain (null without one), set with it under ChainMutex: the feeder checks that
    // it feeds the current chain without taking that lock.
    std::atomic<const SoundDevice*> FedDevice{nullptr};
    std::atomic<std::uint64_t> PastUnderruns{0}; // of the chains released before this one
    std::atomic<std::uint64_t> Demanded{0};

    // The drive of the clock that makes the blocks: taken on the delivering thread (with the stage
    // lock) when a block arrives from a clock's tick while the device plays; let go when the device
    // stops playing; Feed runs the ticks through it. DriveMutex guards Drive. HaveDrive mirrors
    // whether Drive is set (written under DriveMutex), so a block that finds the drive taken
    // already takes no lock for it.
    mutable std::mutex DriveMutex;
    std::shared_ptr<ClockDrive> Drive;
    std::atomic<bool> HaveDrive{false};
    std::size_t FeedBlockFrames = 0; // the feeder's own: the frames of the last block it handed over
    // Bytes of a frame of Chain's format (0 without a chain), set with it under ChainMutex.
    std::atomic<std::size_t> DeviceFrameBytes{0};

    mutable std::mutex QueueMutex;         // guards RenderQueue
    RingQueue<TALAudioBuffer> RenderQueue; // keeps its storage: no allocation per block once warm
    // RenderQueue's size, written under QueueMutex: the feeder finds an empty queue without it.
    std::atomic<std::size_t> QueuedCount{0};

    mutable std::mutex ChainMutex;
    std::atomic<bool> Terminating{false};

    // Blocks handed to the device. Counted without a lock; DeliveredMutex and DeliveredChanged
    // serve only WaitForDelivered, which announces itself in DeliveredWaiters, so the device's
    // thread locks and notifies only while somebody waits.
    std::atomic<std::uint64_t> DeliveredCount{0};
    mutable std::atomic<int> DeliveredWaiters{0};
    mutable std::mutex DeliveredMutex;
    mutable std::condition_variable DeliveredChanged;

    // Pacing wake-ups: ClockMutex guards TickPeriod, NextTick, ClockThread (started by the first
    // AdviseTicks, so an output that never paces has no clock thread) and every change of
    // TickAdvised (which the clock thread waits on); the stream reads TickAdvised without it.
    std::mutex ClockMutex;
    std::condition_variable ClockChanged;
    std::atomic<bool> TickAdvised{false};
    std::chrono::nanoseconds TickPeriod{0};
    std::chrono::steady_clock::time_point NextTick;

    // What the listeners at HeardOutputPin are to get. HeardMutex (a leaf) guards Held and is taken
    // with or without the stage lock: by the input's handler, by the device's thread when it writes
    // a block (Deliver, no stage lock) and when it passes on what is due (PassOnDue, stage lock
    // first). HeardDue, the items on their way out, is guarded by the stage lock; HeardWaiting
    // mirrors !Held.Empty(), so a feed with nothing held takes no lock for it.
    std::mutex HeardMutex;
    HeardQueue Held;
    std::vector<NotifyPtr> HeardDue;
    bool HeardPassWhileHeld = false; // stage lock: a flush came while the device was held
    std::atomic<bool> HeardWaiting{false};

    TALOWAudioSinkPin Input;
    TOWBoolSinkPin EnableIn;
    TALOWAudioSourcePin HeardOut;

    MainThreadQueue MainWork; // work posted to the main thread, run in order

    std::thread ClockThread;
};

} // namespace kelvaton
