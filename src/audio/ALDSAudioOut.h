#pragma once
// TALDSAudioOut: plays the stream it receives on a sound device, through a GStreamer render chain
// (platform/RenderChain.h).
//
// What the output decides:
//   * Every TOWStartWaveOperation (re)builds the chain for the announced format on the chosen
//     device; the device starts when the stream's TOWSLResumeOperation is processed (priming) and
//     pauses at once on TOWSLPauseOperation, ahead of anything queued.
//   * Blocks go to RenderQueue by reference; RenderThread hands them to the device, waiting while
//     the device's buffer is full, without holding the stage lock. Blocks before any announcement
//     are dropped; blocks between the announcement and the resume wait and are played when the
//     device starts.
//   * Latency bound: the mixer's clock runs a little fast while it sends silence, so the producer
//     can gain on the device without limit. RenderQueue keeps at most MaxQueuedBlocks blocks (the
//     oldest are dropped beyond that) and the device buffer is short (DeviceBufferTime), so what is
//     heard is never more than about 100 ms behind what the mixer made, after an hour of idling
//     as after a fresh start.
//   * Fill keeping: the device plays by its own clock, which runs a little faster or slower than
//     the one the stream is made by. Before each block RenderThread asks the chain how much of
//     what it was given is not played yet; when that sank more than 25 ms below the level the
//     chain keeps when full, the blocks of the next second are each stretched by one frame
//     (ALFillKeeper.h), so a device that is a little fast never slowly runs dry.
//   * A block without a valid time stamp is timed from the previous one's end: 1024 frames at
//     44100 Hz get 0, 232199, 464398, … (100-ns units); RunningTime() is the end of the last block
//     handed to the device.
//   * Pacing (EnableMasterPumping): the output may claim a source's pump request and then sends it
//     one TOWMasterPumpOperation per block duration from ClockThread.
//   * Errors: "Can't render audio output." (no device, no sound server) and "Can't start render."
//     go to Graph.OnError or leave the handler as TALDSGraphError "%s - %u - %X", which travels back
//     to whoever sent the announcement or the resume (the player's Start on the main thread). An
//     error arising on a stream thread is posted to the main thread and raised there instead, so
//     it never unwinds a stream thread. The first build steps ("Can't build DirectShow graph.",
//     "Can't create audio render filter.") reach OnError only.
//   * A device that is lost (sound server gone) or fails stops playback; the format is kept, and
//     the next TOWStartPumpOperation or TOWSLResumeOperation (in this program: the next Play)
//     rebuilds the chain and starts the device again, reporting the error when it still fails.
//
// Threads:
//   * the input handler: the delivering thread (the mixer's clock thread; the main thread for the
//     first announcement and for a source's start-pump), with the stage lock held;
//   * RenderThread (real-time priority where allowed): pushes blocks to the device; holds
//     RenderMutex while it does, never the stage lock;
//   * ClockThread (real-time priority where allowed): pacing ticks, only while pacing;
//   * main thread: the property setters, the device-failure events (posted through the
//     IMainThreadPoster given at construction), and errors raised on stream threads.
//
// Locks, in nesting order: the stage lock (settings, the pending list and all flags) → RenderMutex
// (held by RenderThread while it delivers; taken by the stage thread to wait for a delivery in
// progress after it stopped the chain, and before the chain is replaced) → leaf locks:
// QueueMutex (RenderQueue), ClockMutex (the pacing wake-ups), MainWork's, DeliveredMutex.

#include "audio/ALDSAudioPlayerEvent.h"
#include "audio/ALDSAudioPlayerGraph.h"
#include "audio/ALAudioBuffer.h"
#include "audio/ALFillKeeper.h"
#include "audio/ALFormatRecord.h"
#include "audio/ALPins.h"
#include "audio/ALStage.h"
#include "audio/MainThreadNotifier.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvaton {

class RenderChain;

// Which sound device: "Default" (any letter case) is the system's default output; another name is
// a device's display name; when it is not found, AlternativeDevices are tried in order; "None" or
// an empty name, or nothing found, means the system's default output.
struct TALDSAudioOutputDevice {
    std::string DeviceName = "Default";
    std::vector<std::string> AlternativeDevices;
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
    TALDSAudioOutputDevice AudioOutputDevice() const;
    // A different device stops playback and releases the chain; the next announcement, start-pump
    // or resume builds the chain on the new device.
    void SetAudioOutputDevice(const TALDSAudioOutputDevice& device);
    bool EnableMasterPumping() const;
    void SetEnableMasterPumping(bool v);
    // Main thread, before streaming.
    TALDSGraphSettings& Graph() { return FGraph; }

    // Latency bound: blocks kept in RenderQueue beyond the one being handed to the device (oldest
    // dropped first; at least 1), and the device's buffer (applies from the next chain build).
    std::size_t MaxQueuedBlocks() const;
    void SetMaxQueuedBlocks(std::size_t v);
    static constexpr std::chrono::milliseconds DefaultDeviceBufferTime{60};
    static constexpr std::chrono::milliseconds LeastDeviceBufferTime{10};
    // The device's period (how often it asks for more) for a device buffer of `buffer`.
    static std::chrono::microseconds DevicePeriod(std::chrono::microseconds buffer);
    std::chrono::milliseconds DeviceBufferTime() const;
    void SetDeviceBufferTime(std::chrono::milliseconds v);

    // ---- Pins ----
    TALOWAudioSinkPin& InputPin() { return Input; }
    TOWBoolSinkPin& EnablePin() { return EnableIn; }

    // ---- What can be observed (any thread) ----
    bool ChainBuilt() const;
    bool StreamStarted() const;
    bool DeviceRunning() const;
    bool DevicePaused() const;
    std::size_t QueuedBlocks() const;
    std::uint64_t DroppedBlocks() const { return Dropped.load(); }
    // Frames added to keep the device from running dry (see ALFillKeeper.h).
    std::uint64_t StretchedFrames() const { return AddedFrames.load(); }
    // End time (100 ns) of the last block handed to the device.
    std::int64_t RunningTime() const { return FRunningTime.load(); }
    std::uint64_t DeliveredBlocks() const;
    // Waits until at least count blocks have been handed to the device since creation.
    bool WaitForDelivered(std::uint64_t count, std::chrono::milliseconds timeout) const;

    // The description the device is given for an announced record: an 18-byte plain PCM
    // description (tag 1) for stereo with front left + front right, mono with front left (or front
    // left + front right), and any stream of at most 2 channels and 16 bits; otherwise the whole
    // 40-byte record.
    static std::vector<std::uint8_t> DeviceFormatDescription(const TALWaveFormatRecord& record);

private:
    void InputNotify(const TOWNotifyPtr& n);  // stage lock held
    void ProcessOnePending();                  // stage lock held
    void HandlePause();                        // stage lock held
    void PrepareStream();                      // stage lock held; builds the chain
    void BuildChain();                         // stage lock held
    void StartDevice();                        // stage lock held
    void StopPlayback();                       // stage lock held
    void ReleaseChain();                       // stage lock held
    void Enqueue(const TALAudioBuffer& block); // stage lock held
    void SendTickUpstream();
    void Report(const std::string& message, std::uint32_t code); // OnError / raise / post
    void PostToMain(std::function<void()> fn);
    void HandleDeviceFailure(std::uint64_t generation, bool deviceLost);

    void RenderThreadLoop();
    void Deliver(const TALAudioBuffer& block); // RenderMutex held
    void AdviseTicks(std::int64_t period);     // render thread
    void CancelTicks();
    void ClockThreadLoop();
    void ClockTick();

    IMainThreadPoster& Poster;
    const std::thread::id MainThread;

    // Guarded by the stage lock.
    bool FEnabled = true;
    TALDSAudioOutputDevice FDevice;
    bool FEnableMasterPumping = false;
    TALDSGraphSettings FGraph;
    std::size_t FMaxQueuedBlocks = 1;
    std::chrono::milliseconds FDeviceBufferTime = DefaultDeviceBufferTime;
    TALWaveFormatRecord Format;
    bool FormatKnown = false;
    std::uint32_t BlockLength = 0;
    std::deque<TOWNotifyPtr> PendingList;
    bool FStreamStarted = false;
    bool FDevicePaused = false;
    bool Primed = false;
    bool StopWhenDrained = false;
    bool DeviceLost = false; // the device failed: the next start-pump or resume prepares it again

    // Read by RenderThread too.
    std::atomic<bool> FDeviceRunning{false};
    std::atomic<bool> IsPacing{false};
    std::atomic<bool> Prefilling{false};
    std::atomic<std::int64_t> FRunningTime{0};
    std::atomic<std::int64_t> LastPeriod{-1};
    std::atomic<std::uint64_t> ChainGeneration{0};
    std::atomic<std::uint64_t> Dropped{0};

    // The chain: replaced only with the stage lock and RenderMutex both held; RenderThread uses it
    // with RenderMutex held. Keeper goes with it (made for each chain, used by RenderThread).
    std::unique_ptr<RenderChain> Chain;
    std::optional<TALFillKeeper> Keeper;
    std::atomic<std::uint64_t> AddedFrames{0};
    std::atomic<bool> HasChain{false};

    mutable std::mutex QueueMutex; // guards RenderQueue
    std::deque<TALAudioBuffer> RenderQueue;

    std::mutex RenderMutex;
    TALDSEvent RunGate{true, true}; // manual-reset, open
    TALDSEvent DataEvent{false};    // auto-reset
    std::atomic<bool> Terminating{false};

    mutable std::mutex DeliveredMutex; // guards DeliveredCount
    mutable std::condition_variable DeliveredChanged;
    std::uint64_t DeliveredCount = 0;

    // Pacing wake-ups: ClockMutex guards TickAdvised, TickPeriod, NextTick.
    std::mutex ClockMutex;
    std::condition_variable ClockChanged;
    bool TickAdvised = false;
    std::chrono::nanoseconds TickPeriod{0};
    std::chrono::steady_clock::time_point NextTick;

    TALOWAudioSinkPin Input;
    TOWBoolSinkPin EnableIn;

    TSLMainThreadQueue MainWork; // work posted to the main thread, run in order

    std::thread RenderThread;
    std::thread ClockThread;
};

} // namespace kelvaton
