#pragma once
// TALCommonFilter: base of the single-input, single-output stages (the equalizer).
//
// Input pin, with the stage lock held, on the delivering thread:
//   TOWStartWaveOperation   Format := its record, the pacing tick reference is cleared, the
//                           notification is forwarded unchanged, then StartStream(Format).
//   TOWStopOperation (any)  StopStream(), then forwarded.
//   TOWSuppliedBufferOperation
//                           In := a new handle on the block, Out := a new handle sharing In's storage,
//                           send := true. When Enabled and the output has a sink:
//                           ProcessBlock(In, Out, send, true). Then, when send is still true and the
//                           output has a sink, Out is sent. When not Enabled the block goes on
//                           unchanged (same storage).
//   anything else           forwarded unchanged.
// Output pin (notifications coming up from the sinks): a TOWMasterPumpOperation is remembered (its
// pacing stage) and passed up through the input pin; anything else is passed up when the input pin is
// connected, and otherwise handled as though it had arrived on the input pin.
// EnablePin: a boolean input; each value it receives sets Enabled.

#include "audio/ALPins.h"
#include "audio/ALStage.h"

namespace kelvaton {

class TALCommonFilter : public TALStage {
public:
    TALCommonFilter();
    ~TALCommonFilter() override;

    TALOWAudioSinkPin& InputPin() { return Input; }
    TALOWAudioSourcePin& OutputPin() { return Output; }
    TOWBoolSinkPin& EnablePin() { return Enable; }

    // Any thread; takes the stage lock. Default true.
    bool Enabled() const;
    void SetEnabled(bool v);

    // Any thread; takes the stage lock. The last announced record; FormatKnown() false before any.
    FormatRecord Format() const;
    bool FormatKnown() const;

protected:
    // Hooks, in this order. All run on the delivering thread with the stage lock held (lock is its
    // holder) and may not block on anything but locks further downstream.
    //
    // A block to process (only while Enabled and the output has a sink). in and out share storage:
    // to change samples, write through in (ModifyPointer / WritePointer copy on write) and set
    // out = in, or give out a new block. Clear send to drop the block.
    virtual void ProcessBlock(const TALStageLock& lock, TALAudioBuffer& in, TALAudioBuffer& out, bool& send,
                              bool outputConnected);
    // A stream with this format begins (after the start was forwarded downstream).
    virtual void StartStream(const TALStageLock& lock, const FormatRecord& format);
    // The stream stopped (before the stop is forwarded downstream).
    virtual void StopStream(const TALStageLock& lock);

    // Stage lock held: the stage that last paced us through a TOWMasterPumpOperation, or null.
    const TALStage* PacingStage() const { return Pacer; }
    // Stage lock held: the stored format (valid when FormatKnown()).
    const FormatRecord& FormatLocked() const { return Format_; }

private:
    void InputNotify(const TALStageLock& lock, const NotifyPtr& n);
    void OutputNotify(const TALStageLock& lock, const NotifyPtr& n);

    TALOWAudioSinkPin Input;
    TALOWAudioSourcePin Output;
    TOWBoolSinkPin Enable;

    // Guarded by the stage lock.
    bool Enabled_ = true;
    bool FormatKnown_ = false;
    FormatRecord Format_;
    const TALStage* Pacer = nullptr;
};

} // namespace kelvaton
