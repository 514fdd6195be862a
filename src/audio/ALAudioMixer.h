#pragma once
// TALAudioMixer: mixes any number of input streams into one output stream of a fixed format
// (AudioFormat), cut into blocks of AudioFormat.BufferSize frames on its own clock.
//
// Each input (a TALOWQueuedAudioSinkPin) queues the blocks it receives. On every clock tick, and
// whenever an arriving block completes an input block (of a source we do not pace), the gate
// decides whether every input that must take part has enough frames; then one output block is
// mixed: each taking input gives
// InputBlockLength frames (converted by speaker and width, resampled to the output rate by nearest
// sample), scaled by its file's Gain (the level of the file, which changes at a joined file's first
// frame; held inside the sample range by a clamp, or by a limiter with LimitPeaks) and its channel's
// Coeficient, and the inputs are summed (16-bit sums saturate). The
// first output blocks prime the stream: a TOWSLResumeOperation follows block BuffersAhead + 1, once
// per life of the output stream. While inputs are stopped the mixer keeps sending silence (inputs at
// the output rate) or nothing (inputs that needed rate conversion).
//
// One clock: the shared clock of our period runs on its own deadlines until the sound device takes
// it over (see SharedClock.h and the output's "One clock"), and from then on ticks once for every block
// the device asks for. A source that asks to be paced (the file player's pump request) is claimed:
// after each block we tell it, with a TOWMasterPumpOperation carrying the frames we took from it,
// and it keeps its input supplied just ahead of that. Its arrivals are then no clock of their own: a
// block arriving from it is mixed at once only to make up a clock tick that found too little
// queued (at most MaxOwedTicks of them), so exactly one block is made per tick of the device.
//
// Threads:
//   - main thread: settings, channel items, the first start (inside the player's Start);
//   - the delivering thread of an input (the player's notify thread): queueing and the mix an
//     arriving block completes, and everything downstream of it;
//   - the shared clock thread of the mixer's period: timed mixing steps and everything downstream.
// All of them hold the mixer's stage lock, so queueing, gating and mixing never overlap.
//
// The clock subscription's callback holds the mixer's alive token (a leaf-first lock: token, then
// graph, then stage) so that the destructor can wait for a tick in progress without deadlock.

#include "audio/ALMultiInput.h"
#include "audio/SharedClock.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kelvaton {

enum class TALAudioMixerChannelWaitType { cwNone, cwStart };

class TALAudioMixer;

// One input of the mixer: its gain, its switch and its input pin.
class TALAudioMixerChannelItem {
public:
    TALAudioMixerChannelItem(TALAudioMixer& mixer, TALOWQueuedAudioSinkPin& pin) : Mixer(mixer), Pin(pin) {}

    // Any thread; take the mixer's stage lock. Linear gain, default 1.0, applied to the next block.
    double Coeficient() const;
    void SetCoeficient(double v);
    // Stored in the input pin. A disabled input is still taken from (its data is consumed) but adds
    // silence. Changing it while the mixer is started recomputes that input's block length.
    bool Enabled() const;
    void SetEnabled(bool v);
    // cwStart: nothing is mixed until this input has been resumed, and its stop closes the gate.
    TALAudioMixerChannelWaitType WaitForDataBefore() const;
    void SetWaitForDataBefore(TALAudioMixerChannelWaitType v);

    // Any thread; take the mixer's stage lock. The level of the input's file (ReplayGain), a linear
    // factor applied before Coeficient, default 1.0: a gain other than 1 holds the result inside the
    // sample range (the product of both is rounded once and clamped) instead of wrapping. Stored in
    // the input pin; SetGain applies to the next frames taken, so it is heard as soon as any control.
    double Gain() const;
    void SetGain(double v);
    // The gain of the file that will join the playing one in the same stream, taken up at the joined
    // file's first frame, so that a join changes the level exactly there; nullopt for none. A start
    // of the input, or a move of its source, keeps it waiting for the join that follows.
    std::optional<double> NextGain() const;
    void SetNextGain(std::optional<double> v);

    TALOWQueuedAudioSinkPin& InputPin() const { return Pin; }

private:
    friend class TALAudioMixer;
    TALAudioMixer& Mixer;
    TALOWQueuedAudioSinkPin& Pin;
    double Coeficient_ = 1.0;                                                  // stage lock
    TALAudioMixerChannelWaitType Wait_ = TALAudioMixerChannelWaitType::cwNone; // stage lock
};

class TALAudioMixer : public TALMultiInput {
public:
    TALAudioMixer();
    // Disconnects the inputs, stops the output stream, ends the clock and waits for a tick in progress.
    // Main thread, no stage lock held.
    ~TALAudioMixer() override;

    // Channels: main thread, no stage lock held. Adding an item creates and appends its input pin;
    // deleting one disconnects and removes its pin; moving one moves its pin to the same place.
    std::size_t ChannelCount() const;
    TALAudioMixerChannelItem& Channel(std::size_t index);
    TALAudioMixerChannelItem& AddChannel();
    void DeleteChannel(std::size_t index);
    void MoveChannel(std::size_t from, std::size_t to);

    // Any thread; takes the stage lock. Default 2; 0 is stored as 1.
    std::uint32_t BuffersAhead() const;
    void SetBuffersAhead(std::uint32_t v);

    // Any thread; takes the stage lock. Off by default. On: where an input's Gain (other than 1) would
    // take its samples past the sample range, that input's look-ahead limiter (PeakLimiter.h) lowers
    // its level in time instead of the clamp flattening the crests; while nothing goes past the range
    // every sample is the one the clamp stores. A Gain of 1 is not limited (the plain Coeficient). Turning
    // it on or off lets every input's limiter go back to a gain of 1.
    bool LimitPeaks() const;
    void SetLimitPeaks(bool on);

    // Any thread; takes the stage lock. One mixing attempt (the clock's callback).
    void Tick();

    // Facts for the window, tests and diagnostics (any thread; take the stage lock).
    bool Started() const;
    std::uint32_t ClockPeriodMs() const; // 0 while no clock subscription exists
    std::uint32_t InputBlockLength(std::size_t input) const;
    std::uint64_t QueuedFrames(std::size_t input) const; // frames waiting in that input

protected:
    void InputNotify(const TALStageLock& lock, TALOWQueuedAudioSinkPin& input, const NotifyPtr& n) override;
    void OutputNotify(const TALStageLock& lock, const NotifyPtr& n) override;
    void FormatChanged() override;

    // Stage lock held. Subscribes callback to the clock; a stage that drives Tick() itself (a test
    // or a tool) may override this and return null.
    virtual std::unique_ptr<ClockSubscription> SubscribeClock(std::uint32_t periodMs,
                                                              std::function<void()> callback);

private:
    struct AliveToken {
        std::mutex Mutex; // held by a clock callback for its whole run; see the header comment
        bool Alive = true;
    };

    // All below need the stage lock: the caller passes its holder.
    void StartOrRestart(const TALStageLock&);
    void ComputeBlockLength(const TALStageLock&, TALOWQueuedAudioSinkPin& input);
    void ClockTickLocked(
        const TALStageLock&); // a tick of the clock: what it cannot mix is owed to the next arrival
    bool TickLocked(const TALStageLock&); // true when a block was mixed and sent
    bool Mix(const TALStageLock&);
    bool TakeBlock(const TALStageLock&, TALOWQueuedAudioSinkPin& input, TALAudioBuffer& target,
                   std::uint32_t bufferSize);
    // Scales what input gave into target by its gain (changing at a joined file's first frame) and
    // coefficient; the frames taken were [takenBefore, input.TakenFrames).
    void ApplyLevel(const TALStageLock&, TALOWQueuedAudioSinkPin& input, TALAudioBuffer& target,
                    std::uint64_t takenBefore, double coefficient);
    // ApplyLevel with LimitPeaks on: levels `before` for frames [0, split) and `after` from there,
    // limited by the input's limiter instead of clamped.
    void LimitLevel(const TALStageLock&, TALOWQueuedAudioSinkPin& input, TALAudioBuffer& target,
                    std::uint32_t split, double before, double after);
    void StopOutputStream(const TALStageLock&);
    void SetInputEnabled(const TALStageLock&, TALOWQueuedAudioSinkPin& input, bool v);
    const TALAudioMixerChannelItem* ItemOf(const TALStageLock&, const TALOWQueuedAudioSinkPin& input) const;

    friend class TALAudioMixerChannelItem;

    std::vector<std::unique_ptr<TALAudioMixerChannelItem>> Items; // parallel to Inputs(); graph lock

    // Guarded by the stage lock.
    std::uint32_t BuffersAhead_ = 2;
    bool Started_ = false;
    bool StartPumpPending = false;
    bool InsideStart = false;
    double OutputRate = 0.0;
    bool WaitGate = true;
    std::uint32_t ResumeCount = 0;
    bool ClockSubscribed = false;
    std::uint32_t ClockPeriod = 0;
    std::uint64_t ClockGeneration = 0;
    std::unique_ptr<ClockSubscription> Clock;
    static constexpr std::uint32_t MaxOwedTicks = 2;
    std::uint32_t OwedTicks = 0; // clock ticks that found too little queued, made up on arrival
    std::vector<std::pair<TALOWQueuedAudioSinkPin*, std::uint32_t>> Taken; // scratch of Mix()
    bool LimitPeaks_ = false;
    std::vector<double> LevelPlanes;         // scratch of LimitLevel: one plane per channel; grows once
    std::vector<double*> LevelPlanePointers; // into LevelPlanes

    std::shared_ptr<AliveToken> Token = std::make_shared<AliveToken>();
};

} // namespace kelvaton
