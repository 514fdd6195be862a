#include "audio/ALPins.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace kelvaton {

namespace {

constexpr unsigned MaxNestingDepth = 200;

// Lowers a nesting depth on every way out of a delivery.
class DepthGuard {
public:
    explicit DepthGuard(unsigned& depth) : Depth(depth) { ++Depth; }
    ~DepthGuard() { --Depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    unsigned& Depth;
};

// A handler is given the holder of its own stage's lock, held by this thread (a debug build checks).
void CheckHolder([[maybe_unused]] const TALStageLock& lock, [[maybe_unused]] const TALStage& stage) {
    assert(&lock.Stage() == &stage && stage.LockHeldByCurrentThread());
}

} // namespace

// ---- TOWPin ----

TOWPin::TOWPin(TALStage& owner) : Stage(owner) {
    TALGraphWriteLock graph;
    Stage.Pins.push_back(this);
}

TOWPin::~TOWPin() {
    TALGraphWriteLock graph;
    std::erase(Stage.Pins, this);
}

// ---- TOWSinkPin ----

TOWSinkPin::TOWSinkPin(TALStage& owner, NotifyHandler handler) : TOWPin(owner), Handler(std::move(handler)) {}

TOWSinkPin::~TOWSinkPin() {
    TALGraphWriteLock graph;
    if (Source)
        Source->Detach(*this, false);
}

bool TOWSinkPin::IsConnected() const {
    TALGraphReadLock graph;
    return Source != nullptr;
}

void TOWSinkPin::Disconnect() {
    TALGraphWriteLock graph;
    if (Source)
        Source->Detach(*this, true);
}

void TOWSinkPin::NotifyUpstream(const NotifyPtr& n) {
    TALGraphReadLock graph;
    TOWSourcePin* source = Source;
    if (!source || !n)
        return;
    const TALStage& target = source->Owner();
    if (target.LockHeldByCurrentThread() || !TALStage::CurrentThreadHoldsStageLock()) {
        auto lock = target.Lock();
        source->ReceiveUpstream(lock, n);
        return;
    }
    if (target.TryLock()) {
        struct Release {
            const TALStage& Stage;
            ~Release() { Stage.Unlock(); }
        } release{target};
        source->ReceiveUpstream(TALStageLock(target, TALStageLock::Borrowed{}), n);
        return;
    }
    // Waiting here could deadlock against a thread delivering downstream into our stage.
    target.Post(*source, n);
}

// ---- TOWSourcePin ----

TOWSourcePin::TOWSourcePin(TALStage& owner, NotifyHandler upstream)
    : TOWPin(owner), Upstream(std::move(upstream)) {}

TOWSourcePin::~TOWSourcePin() {
    TALGraphWriteLock graph;
    // Detach removes the sink even when its handler throws on the stop, so each pass shortens the
    // list and the loop ends.
    while (!Sinks.empty())
        Detach(*Sinks.back(), true);
    Owner().ForgetPin(*this);
}

void TOWSourcePin::Notify(const NotifyPtr& n) {
    if (!n)
        return;
    auto own = Owner().Lock();
    if (Depth > MaxNestingDepth)
        throw std::runtime_error("The pin depends on itself. Please protect with functional dependency.");
    DepthGuard depth(Depth);

    if (n->Is<TOWStopOperation>()) {
        LastStart.reset();
        LastResume.reset();
    } else if (n->Is<TOWStartOperation>()) {
        LastStart = n;
    } else if (n->Is<TOWSLResumeOperation>()) {
        LastResume = n;
    }

    // The list cannot change meanwhile: changing it needs the graph lock exclusively.
    for (TOWSinkPin* sink : Sinks) {
        auto lock = sink->Owner().Lock();
        CheckHolder(lock, sink->Owner());
        if (sink->Handler)
            sink->Handler(lock, n);
    }
}

void TOWSourcePin::SendStop() {
    Notify(MakeNotify<TOWStopOperation>());
}

void TOWSourcePin::SendEndStop() {
    Notify(MakeNotify<TOWEndStopOperation>());
}

bool TOWSourcePin::IsConnected() const {
    TALGraphReadLock graph;
    return !Sinks.empty();
}

std::size_t TOWSourcePin::SinkCount() const {
    TALGraphReadLock graph;
    return Sinks.size();
}

void TOWSourcePin::DisconnectAll() {
    TALGraphWriteLock graph;
    while (!Sinks.empty())
        Detach(*Sinks.back(), true);
}

void TOWSourcePin::ConnectSink(TOWSinkPin& sink) {
    TALGraphWriteLock graph;
    if (sink.Source == this)
        return;
    if (sink.Source)
        sink.Source->Detach(sink, true);
    // Linked before the replay, so an exception from the sink's handler leaves ConnectSink with
    // the connection in place.
    Sinks.push_back(&sink);
    sink.Source = this;
    Replay(sink);
}

void TOWSourcePin::DisconnectSink(TOWSinkPin& sink) {
    TALGraphWriteLock graph;
    if (sink.Source == this)
        Detach(sink, true);
}

void TOWSourcePin::Replay(TOWSinkPin& sink) {
    // Graph lock exclusive: nobody holds our stage lock, so reading the remembered ones is safe.
    if (LastStart)
        DeliverTo(sink, LastStart);
    if (LastResume)
        DeliverTo(sink, LastResume);
}

void TOWSourcePin::DeliverTo(TOWSinkPin& sink, const NotifyPtr& n) {
    auto own = Owner().Lock();
    auto lock = sink.Owner().Lock();
    CheckHolder(lock, sink.Owner());
    if (sink.Handler)
        sink.Handler(lock, n);
}

void TOWSourcePin::Detach(TOWSinkPin& sink, bool sendStop) {
    // Graph lock held exclusively by the caller.
    if (sendStop) {
        try {
            // Goes through DeliverTo rather than Notify, so the other sinks see no stop, and
            // LastStart and LastResume are kept for sinks connected later.
            DeliverTo(sink, MakeNotify<TOWStopOperation>());
        } catch (...) {
            // The connection goes anyway; a sink that fails on its stop has nothing left to stop.
        }
    }
    std::erase(Sinks, &sink);
    sink.Source = nullptr;
}

void TOWSourcePin::ReceiveUpstream(const TALStageLock& lock, const NotifyPtr& n) {
    CheckHolder(lock, Owner());
    if (Upstream)
        Upstream(lock, n);
}

// ---- Typed pins ----

bool TALOWAudioSourcePin::SendBlock(const TALAudioBuffer& block) {
    // Every exception becomes false, the nesting error included, so in a loop of SendBlock calls
    // the deepest one returns false and the outer deliveries carry on.
    try {
        Notify(MakeNotify<TOWSuppliedBufferOperation>(block));
        return true;
    } catch (...) {
        // The sender learns of it by the result: a sink's error ends the delivery, the block is
        // lost for the sinks after it, and the stream goes on with the next block.
        return false;
    }
}

bool TSLOWRealSourcePin::SendArray(RealArray values) {
    try {
        // A null array is sent as an empty one, so handlers get a non-null pointer.
        if (!values)
            values = std::make_shared<const std::vector<double>>();
        Notify(MakeNotify<SuppliedRealBufferOperation>(std::move(values)));
        return true;
    } catch (...) {
        // As for blocks: the result is the report, the values are lost for the sinks after it.
        return false;
    }
}

} // namespace kelvaton
