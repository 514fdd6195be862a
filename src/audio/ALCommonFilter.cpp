/*
 * Passes audio notifications from an input pin down to an output pin, and pump ticks back up,
 * while derived classes alter the sound through three hooks. The pin handlers get the stage lock
 * already held and use the fields directly; the public accessors take it themselves.
 */
#include "audio/ALCommonFilter.h"

namespace kelvaton {

TALCommonFilter::TALCommonFilter()
    : Input(*this, [this](const TALStageLock& lock, const NotifyPtr& n) { InputNotify(lock, n); }),
      Output(*this, [this](const TALStageLock& lock, const NotifyPtr& n) { OutputNotify(lock, n); }),
      Enable(*this, [this](const bool& v) { Enabled_ = v; }) {}

TALCommonFilter::~TALCommonFilter() {
    // Done while the pins and fields still exist; the derived part is already gone, so hooks would
    // reach the empty bodies below.
    DisconnectAll();
}

bool TALCommonFilter::Enabled() const {
    auto lock = Lock();
    return Enabled_;
}

void TALCommonFilter::SetEnabled(bool v) {
    auto lock = Lock();
    Enabled_ = v;
}

FormatRecord TALCommonFilter::Format() const {
    auto lock = Lock();
    return Format_;
}

bool TALCommonFilter::FormatKnown() const {
    auto lock = Lock();
    return FormatKnown_;
}

// Leaving everything untouched passes the block on unchanged, since send starts true.
void TALCommonFilter::ProcessBlock(const TALStageLock&, TALAudioBuffer&, TALAudioBuffer&, bool&, bool) {}

void TALCommonFilter::StartStream(const TALStageLock&, const FormatRecord&) {}

void TALCommonFilter::StopStream(const TALStageLock&) {}

void TALCommonFilter::InputNotify(const TALStageLock& lock, const NotifyPtr& n) {
    if (const auto* start = n->As<TOWStartWaveOperation>()) {
        Format_ = start->Format();
        FormatKnown_ = true;
        Pacer = nullptr;
        // Forwarded before the hook, so anything StartStream sends follows the start.
        Output.Notify(n);
        StartStream(lock, Format_);
        return;
    }
    if (n->Is<TOWStopOperation>()) {
        StopStream(lock);
        Output.Notify(n);
        return;
    }
    if (const auto* supplied = n->As<TOWSuppliedBufferOperation>()) {
        const bool connected = Output.IsConnected();
        // Read per block; start and stop hooks run even while disabled.
        if (!Enabled_) {
            if (connected)
                Output.Notify(n);
            return;
        }
        TALAudioBuffer in = supplied->Buffer();
        TALAudioBuffer out = in;
        bool send = true;
        if (connected)
            ProcessBlock(lock, in, out, send, true);
        if (send && connected)
            Output.SendBlock(out);
        return;
    }
    Output.Notify(n);
}

void TALCommonFilter::OutputNotify(const TALStageLock& lock, const NotifyPtr& n) {
    if (const auto* tick = n->As<TOWMasterPumpOperation>()) {
        // Stored first, because the tick can bring a block back down within the call below.
        Pacer = tick->PacingStage();
        Input.NotifyUpstream(n);
        return;
    }
    if (Input.IsConnected())
        Input.NotifyUpstream(n);
    else
        InputNotify(lock, n);
}

} // namespace kelvaton
