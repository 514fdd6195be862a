#pragma once
// TALCommonMeter: base of the level meters (VU and PPM).
//
// The meter queues the blocks it receives and cuts the stream into consecutive, non-overlapping
// measuring periods of Period ms of stream time (counted in frames, never by a clock). A period is
// measured only once strictly more frames than it needs are queued. Each period gives one level per
// channel (ComputeValues, in the subclass), which is stored on the channel's output pin and reported
// through OnValueChange when it differs from the level the pin already holds.
//
// How levels reach OnValueChange (SynchronizeType):
//   stNone          on the delivering (stream) thread, after each period, with the meter's lock held;
//   stSingleBuffer  only the last period of each block's processing is queued, and the main thread
//                   is asked (through the main-thread notifier) to run DrainValueQueues;
//   stQueue         every period is queued; the main thread is asked after every block.
// DrainValueQueues runs on the main thread, with the meter's lock held, and only while the meter
// exists. Values are in the stream's integer sample scale; maximum is the full-scale value
// 2^(width-1) - 1 of the announced sample width.
//
// Threads and locks: the input pin's handler (StartStream, StopStream, ProcessBlocks) runs on the
// delivering thread with the meter's stage lock held (see audio/ALStage.h for the order of locks).
// DrainValueQueues and every setter take the same lock on the main thread, so the block queue, the
// value queues, the format and the settings are only ever touched under it. Setters that add or
// remove pins (CountChannels) also take the graph lock exclusively first and so must be called from
// the main thread holding no stage lock.

#include "audio/ALAudioBuffer.h"
#include "audio/ALPins.h"
#include "audio/ALStage.h"
#include "audio/FormatRecord.h"
#include "audio/MainThreadNotifier.h"
#include "audio/RingQueue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kelvaton {

enum class TSLSynchronizeType { stNone = 0, stSingleBuffer = 1, stQueue = 2 };

// Unbounded first-in first-out list of levels, one per output pin.
using TSLRealQueue = RingQueue<double>; // keeps its storage: no allocation per value once warm

class TALCommonMeter : public TALStage {
public:
    static constexpr int MaxChannels = 32;
    using ChannelValues = std::array<double, MaxChannels>;
    // (sender, channel index, level, full-scale maximum).
    using ValueChangeEvent =
        std::function<void(TALCommonMeter& sender, int channel, double value, double maximum)>;

    ~TALCommonMeter() override;

    // Pins. Connect InputPin to an audio source; output pin k holds channel k's last level.
    TALOWAudioSinkPin& InputPin() { return Input; }
    TOWRealSourcePin& OutputPin(int channel) { return *Outputs.at(static_cast<std::size_t>(channel)); }

    // Setters and getters: any thread unless said otherwise; each takes the meter's lock.
    int CountChannels() const;
    // Main thread, holding no stage lock (pins are made and dropped). Clamps to 1..32; pending
    // levels in the value queues are dropped.
    void SetCountChannels(int count);

    TSLSynchronizeType SynchronizeType() const;
    void SetSynchronizeType(TSLSynchronizeType type);

    std::uint32_t Period() const; // ms
    // Stores the period and resizes the channel buffers.
    virtual void SetPeriod(std::uint32_t milliseconds);

    // The handler runs on the main thread (stSingleBuffer, stQueue) or on the stream thread (stNone),
    // always with the meter's lock held; it must not change CountChannels.
    void SetOnValueChange(ValueChangeEvent handler);

    // Full-scale value of the announced sample width (0 before any format).
    double Maximum() const;
    // Frames queued (the partly read first block included) and frames already taken from the first
    // queued block.
    std::int64_t QueuedFrames() const;
    std::int32_t ReadOffset() const;

protected:
    // poster: where requests to run DrainValueQueues go (the main window's, or a test's).
    explicit TALCommonMeter(IMainThreadPoster& poster);

    // Every final meter's destructor calls this first: no request runs and no block arrives after it.
    // Main thread, holding no stage lock.
    void ShutDown();

    // Hooks. All run with the meter's lock held on the delivering thread (or the
    // main thread, for a setter), never block on anything but that lock, and allocate nothing per
    // period.
    //
    // A stream with this format begins: keeps the format, computes Maximum, empties the block queue
    // and the value queues. Subclasses size their buffers and reset their filters after calling it.
    virtual void StartStream(const FormatRecord& format);
    // The stream stopped: nothing (the last levels stay on the pins).
    virtual void StopStream();
    // Measures every complete period now queued and delivers the levels by SynchronizeType.
    virtual void ProcessBlocks();
    // One buffer of PeriodFrames() floats for each channel of the format.
    virtual void AllocateChannelBuffers();
    // Copies the next period from the block queue into the channel buffers (no scaling; 8-bit
    // samples as their unsigned byte value).
    virtual void FillPeriod();
    // Period in frames: Period x sample rate / 1000, at least 1.
    virtual std::uint32_t PeriodFrames() const;
    // Turns the filled channel buffers into one level per measured channel.
    virtual void ComputeValues(ChannelValues& values) = 0;

    // For the hooks (lock held).
    const FormatRecord& Format() const { return Format_; }
    // Channels measured: the smaller of the output pin count and the format's channel count.
    int MeasuredChannels() const;
    std::span<float> ChannelBuffer(int channel);

private:
    void InputNotify(const NotifyPtr& n);
    void QueueBlock(const TALAudioBuffer& block);
    std::int64_t FramesOf(const TALAudioBuffer& block) const;
    // Stage lock held: sets pin k and fires the event when value differs from the pin's.
    void Report(int channel, double value);
    // Main thread, through the notifier.
    void DrainValueQueues();

    TALOWAudioSinkPin Input;
    std::vector<std::unique_ptr<TOWRealSourcePin>> Outputs; // changed under the graph lock, exclusive

    // Everything below is guarded by the meter's stage lock.
    TSLSynchronizeType SyncType = TSLSynchronizeType::stSingleBuffer;
    std::uint32_t PeriodMs = 100;
    ValueChangeEvent OnValueChange;
    FormatRecord Format_{};
    bool Usable = false;
    double Maximum_ = 0.0;
    RingQueue<TALAudioBuffer> Blocks; // the block queue
    std::int64_t Queued = 0;          // frames in Blocks, the partly read first one included
    std::int32_t Offset = 0;          // frames of Blocks.front() already taken into a period
    std::vector<std::vector<float>> ChannelBuffers;
    std::vector<TSLRealQueue> ValueQueues; // one per output pin
    ChannelValues Values{};

    // Last member: destroyed first, so no drain can start on a half-destroyed meter.
    std::unique_ptr<TSLMainThreadNotify> Notifier;
};

} // namespace kelvaton
