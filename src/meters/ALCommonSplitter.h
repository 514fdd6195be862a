#pragma once
// TALCommonSplitter: base of the stages that split each interleaved audio block into one array of
// doubles per channel (the spectrum analyser and the audio-to-real converter).
//
// Input pin, with the stage lock held, on the delivering thread:
//   TOWStartWaveOperation       the format is kept, then StartStream(format);
//   TOWStopOperation (any)      StopStream() (a new stop to every output pin);
//   TOWSLResumeOperation        ResumeStream() (a new resume to every output pin);
//   TOWSuppliedBufferOperation  SplitBlock(block);
//   anything else               ignored.
// Notifications coming up an output pin go up through the input pin when it is connected, and are
// otherwise handled as though they had arrived on the input pin.
//
// SplitBlock: for each channel k below both the output pin count and the format's channel count
// whose output pin has a sink, a new array of the block's frames of channel k, in the stream's own
// integer scale (8-bit samples minus 127, their zero level; 16, 24 and 32 bits signed), goes to
// DeliverChannel(k, array). Channels in ascending order. Other sample widths produce nothing. The
// arrays come from a RealArrayPool: one nobody holds any more is filled again, so a steady stream
// allocates nothing once warm, and an array somebody holds never changes.
//
// Threads and locks: stream hooks run on the delivering thread with the stage lock held (the lock
// order is in audio/ALStage.h). SetChannelCount makes and drops pins, so it takes the graph lock
// exclusively and must be called from the main thread holding no stage lock.

#include "audio/ALAudioBuffer.h"
#include "audio/ALPins.h"
#include "audio/ALStage.h"
#include "audio/FormatRecord.h"
#include "meters/RealArrayPool.h"

#include <memory>
#include <vector>

namespace kelvaton {

class TALCommonSplitter : public TALStage {
public:
    static constexpr int MaxChannels = 32;

    ~TALCommonSplitter() override;

    TALOWAudioSinkPin& InputPin() { return Input; }
    // Output pin k carries channel k's arrays.
    TSLOWRealSourcePin& OutputPin(int channel) { return *Outputs.at(static_cast<std::size_t>(channel)); }

    // Any thread; takes the stage lock.
    int CountChannels() const;
    // Main thread, holding no stage lock. Clamps to 1..32 and removes or appends output pins at the end.
    void SetCountChannels(int count) { SetChannelCount(count); }

protected:
    TALCommonSplitter();

    // Every final stage's destructor calls this first: disconnects, then StopStream. Main thread,
    // holding no stage lock.
    void ShutDown();

    // Main thread, holding no stage lock; see SetCountChannels. Overrides call the base first.
    virtual void SetChannelCount(int count);
    // Makes one output pin for this stage. Called by SetChannelCount, graph lock held exclusively.
    virtual std::unique_ptr<TSLOWRealSourcePin> CreateOutputPin() = 0;

    // Stream hooks: delivering thread, stage lock held; they may block only on downstream stages'
    // locks (by sending).
    virtual void StartStream(const FormatRecord& format) = 0;
    virtual void StopStream();
    virtual void ResumeStream();
    virtual void SplitBlock(const TALAudioBuffer& block);
    // Passes one notification to every output pin in pin order.
    virtual void SendToOutputs(const NotifyPtr& n);
    // Extract channel k of block (of that sample width) into a new array and hand it to DeliverChannel.
    virtual void SplitChannel8(int channel, const TALAudioBuffer& block);
    virtual void SplitChannel16(int channel, const TALAudioBuffer& block);
    virtual void SplitChannel24(int channel, const TALAudioBuffer& block);
    virtual void SplitChannel32(int channel, const TALAudioBuffer& block);
    // One channel's array of the current block. Nothing here.
    virtual void DeliverChannel(int channel, RealArray values);

    // For the hooks (stage lock held).
    const FormatRecord& Format() const { return Format_; }
    std::size_t OutputCount() const { return Outputs.size(); }

private:
    void InputNotify(const NotifyPtr& n);
    void OutputNotify(const NotifyPtr& n);
    void Split(int channel, const TALAudioBuffer& block, unsigned width);

    TALOWAudioSinkPin Input;
    std::vector<std::unique_ptr<TSLOWRealSourcePin>> Outputs; // changed under the graph lock, exclusive
    FormatRecord Format_{};                                   // stage lock
    RealArrayPool Arrays;                                     // the channels' arrays; stage lock

protected:
    // For CreateOutputPin overrides: the upstream handler every output pin uses.
    NotifyHandler UpstreamHandler();
};

} // namespace kelvaton
