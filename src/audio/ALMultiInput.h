#pragma once
// TALMultiInput: base of the stages with many queued inputs and one output (the mixer).
//
// It owns the output pin, the output format (AudioFormat, whose changes call FormatChanged) and the
// list of queued input pins (TALOWQueuedAudioSinkPin), and routes what reaches them:
//   - anything arriving on input i      -> InputNotify(input i, n), stage lock held, delivering thread;
//   - anything coming up the output pin -> OutputNotify(n), stage lock held.
// The input list changes only with the graph lock held exclusively (main thread), so handlers may
// walk it freely.

#include "audio/ALAudioFormat.h"
#include "audio/ALPins.h"
#include "audio/ALQueuedAudioSinkPin.h"
#include "audio/ALStage.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace kelvaton {

class TALMultiInput : public TALStage {
public:
    TALMultiInput();
    ~TALMultiInput() override;

    TALOWAudioSourcePin& OutputPin() { return Output; }
    TALAudioFormat& AudioFormat() { return Format; }
    const TALAudioFormat& AudioFormat() const { return Format; }

    // Any thread.
    std::size_t InputCount() const;
    // The input pins (InputPins), in order. The reference stays valid until that input is removed.
    TALOWQueuedAudioSinkPin& InputPin(std::size_t index);

protected:
    // Main thread, no stage lock held (graph lock exclusive inside).
    TALOWQueuedAudioSinkPin& AddInputPin();
    void RemoveInputPin(std::size_t index); // disconnects it first (it receives a stop)
    void MoveInputPin(std::size_t from, std::size_t to);

    // Stage lock held, on the delivering thread. May send downstream.
    virtual void InputNotify(const TALStageLock& lock, TALOWQueuedAudioSinkPin& input,
                             const NotifyPtr& n) = 0;
    virtual void OutputNotify(const TALStageLock& lock, const NotifyPtr& n) = 0;
    // Stage lock held, on the thread that changed AudioFormat.
    virtual void FormatChanged() {}

    // Stage lock (or graph lock) held.
    const std::vector<std::unique_ptr<TALOWQueuedAudioSinkPin>>& Inputs() const { return InputList; }

private:
    TALOWAudioSourcePin Output;
    TALAudioFormat Format;
    std::vector<std::unique_ptr<TALOWQueuedAudioSinkPin>> InputList; // changed under graph lock exclusive
};

} // namespace kelvaton
