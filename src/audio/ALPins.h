#pragma once
// Pins: how stages are connected and how notifications travel between them.
//
// A stage has source pins (outputs) and sink pins (inputs). A source feeds any number of sinks; a
// sink listens to at most one source. Pins are members of their stage and are created with it.
//
// Delivery downstream, TOWSourcePin::Notify(n), on the calling thread:
//   1. takes the graph lock shared and the source stage's lock (ALStage.h);
//   2. raises the pin's nesting depth; a depth already above 200 fails with
//      "The pin depends on itself. Please protect with functional dependency." (a handler that sends
//      into its own source again, directly or around a loop);
//   3. for every sink in the order of connection: takes the sink stage's lock, calls the sink's
//      handler with n (the same object for all sinks), releases the sink's lock;
//   4. lowers the depth and releases the locks. Delivery is synchronous: when Notify returns, every
//      handler has returned. An exception from a handler ends the delivery (the remaining sinks get
//      nothing) and leaves Notify.
//
// Replay: a source remembers the last start notification (any TOWStartOperation) and the last
// TOWSLResumeOperation it delivered; a stop (either class) forgets both. A sink connected later gets
// the remembered start and then the remembered resume at once, alone. A sink being disconnected first
// gets a TOWStopOperation of its own.
//
// Delivery upstream, TOWSinkPin::NotifyUpstream(n): reaches the upstream handler of the connected
// source's stage, with that stage's lock held. It is synchronous when the calling thread holds no
// other stage lock, already holds the target's lock, or the target's lock is free; otherwise (taking it
// would invert the lock order) n is queued in the target stage's mailbox and the thread that next
// releases that lock delivers it. Errors of a deferred delivery are dropped.
//
// Handlers: every pin has one handler, given at construction: (holder, notification). It runs with the
// pin's stage lock held, on the delivering thread, and may send further downstream (inside the
// delivery). The holder is that lock's: the handler passes it on to whatever needs the lock held,
// instead of taking the (re-entrant) lock again. A debug build checks it is the pin's stage's.
//
// Connecting and disconnecting take the graph lock exclusively (main thread, no stage lock held); a
// call from inside a delivery throws std::logic_error.

#include "audio/ALNotifications.h"
#include "audio/ALStage.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace kelvaton {

using NotifyHandler = std::function<void(const TALStageLock&, const NotifyPtr&)>;

class TOWPin {
public:
    TOWPin(const TOWPin&) = delete;
    TOWPin& operator=(const TOWPin&) = delete;
    TALStage& Owner() const { return Stage; }

protected:
    explicit TOWPin(TALStage& owner); // registers with the owner (graph lock exclusive)
    virtual ~TOWPin();                // unregisters (graph lock exclusive)

private:
    friend class TALStage;
    // Breaks every connection of this pin; each sink disconnected gets a stop. Graph lock exclusive.
    virtual void DisconnectPin() = 0;

    TALStage& Stage;
};

class TOWSourcePin;

class TOWSinkPin : public TOWPin {
public:
    // Any thread.
    bool IsConnected() const;
    // Any thread, inside a handler or not; see "Delivery upstream". Nothing when not connected.
    void NotifyUpstream(const NotifyPtr& n);
    // Main thread, no stage lock held. Sends this sink a stop, then breaks the connection.
    void Disconnect();

protected:
    TOWSinkPin(TALStage& owner, NotifyHandler handler);
    ~TOWSinkPin() override; // breaks the connection silently (the owner is being destroyed)

private:
    friend class TOWSourcePin;
    void DisconnectPin() override { Disconnect(); }

    NotifyHandler Handler;
    TOWSourcePin* Source = nullptr; // guarded by the graph lock
};

class TOWSourcePin : public TOWPin {
public:
    // Any thread; see "Delivery downstream". May block on sink locks; throws what a handler throws
    // and the nesting error above.
    void Notify(const NotifyPtr& n);
    // Any thread. A new TOWStopOperation / TOWEndStopOperation to every sink.
    void SendStop();
    void SendEndStop();

    // Any thread.
    bool IsConnected() const;
    std::size_t SinkCount() const;

    // Main thread, no stage lock held: sends each sink a stop and disconnects it.
    void DisconnectAll();

protected:
    // upstream: handler for notifications coming up from the sinks (may be empty: they are dropped).
    TOWSourcePin(TALStage& owner, NotifyHandler upstream);
    ~TOWSourcePin() override; // disconnects every sink, each with a stop

    // Main thread, no stage lock held. Connects sink (moving it from any other source, which sends it a
    // stop), then replays to it. Connecting a sink twice does nothing.
    void ConnectSink(TOWSinkPin& sink);
    void DisconnectSink(TOWSinkPin& sink);
    // Called while connecting, graph lock exclusive: delivers what a late sink must see first.
    virtual void Replay(TOWSinkPin& sink);
    // Delivers n to one sink only (source's then sink's lock).
    void DeliverTo(TOWSinkPin& sink, const NotifyPtr& n);

private:
    friend class TALStage;
    friend class TOWSinkPin;
    void DisconnectPin() override { DisconnectAll(); }
    void Detach(TOWSinkPin& sink, bool sendStop);
    // With the owner's lock held (lock is its holder): the upstream handler.
    void ReceiveUpstream(const TALStageLock& lock, const NotifyPtr& n);

    std::vector<TOWSinkPin*> Sinks; // connection order; guarded by the graph lock
    NotifyHandler Upstream;
    unsigned Depth = 0;   // nesting depth; guarded by the owner's stage lock
    NotifyPtr LastStart;  // guarded by the owner's stage lock
    NotifyPtr LastResume; // guarded by the owner's stage lock
};

// ---- Audio pins ----

class TALOWAudioSinkPin : public TOWSinkPin {
public:
    TALOWAudioSinkPin(TALStage& owner, NotifyHandler handler) : TOWSinkPin(owner, std::move(handler)) {}
};

class TALOWAudioSourcePin : public TOWSourcePin {
public:
    explicit TALOWAudioSourcePin(TALStage& owner, NotifyHandler upstream = {})
        : TOWSourcePin(owner, std::move(upstream)) {}

    // Main thread, no stage lock held.
    void Connect(TALOWAudioSinkPin& sink) { ConnectSink(sink); }
    void Disconnect(TALOWAudioSinkPin& sink) { DisconnectSink(sink); }

    // Any thread. Wraps block in a TOWSuppliedBufferOperation and notifies. Returns false when a sink
    // raised an error (caught here; the block is lost for the remaining sinks). Allocates nothing
    // once the pool is warm.
    bool SendBlock(const TALAudioBuffer& block);
};

// ---- Real-array pins (arrays of doubles for the scopes) ----

class RealArraySinkPin : public TOWSinkPin {
public:
    RealArraySinkPin(TALStage& owner, NotifyHandler handler) : TOWSinkPin(owner, std::move(handler)) {}
};

class TSLOWRealSourcePin : public TOWSourcePin {
public:
    explicit TSLOWRealSourcePin(TALStage& owner, NotifyHandler upstream = {})
        : TOWSourcePin(owner, std::move(upstream)) {}
    void Connect(RealArraySinkPin& sink) { ConnectSink(sink); }
    void Disconnect(RealArraySinkPin& sink) { DisconnectSink(sink); }

    // Any thread. Wraps the array in a SuppliedRealBufferOperation and notifies every sink; returns
    // false when a sink raised an error (caught here). The array must not change afterwards.
    bool SendArray(RealArray values);
};

// ---- Value pins: a source holds a value and passes each new one on ----

template <class T> class ValueSinkPin : public TOWSinkPin {
public:
    // onValue runs, with the owner's lock held, for every value the source passes on (and for its
    // current value when connected). Other notifications are ignored.
    ValueSinkPin(TALStage& owner, std::function<void(const T&)> onValue)
        : TOWSinkPin(owner, [f = std::move(onValue)](const TALStageLock&, const NotifyPtr& n) {
              if (const auto* v = n->As<ValueOperation<T>>(); v && f)
                  f(v->Value());
          }) {}
};

template <class T> class ValueSourcePin : public TOWSourcePin {
public:
    explicit ValueSourcePin(TALStage& owner, T initial = T{}, NotifyHandler upstream = {})
        : TOWSourcePin(owner, std::move(upstream)), Current(std::move(initial)) {}

    void Connect(ValueSinkPin<T>& sink) { ConnectSink(sink); }
    void Disconnect(ValueSinkPin<T>& sink) { DisconnectSink(sink); }

    // Any thread; takes the owner's lock.
    T Value() const {
        auto lock = Owner().Lock();
        return Current;
    }
    // Any thread; takes the owner's lock. A value different from the held one is stored and passed
    // on to every sink (errors of a sink propagate).
    void SetValue(const T& v) {
        auto lock = Owner().Lock();
        if (Current == v)
            return;
        Current = v;
        Notify(MakeNotify<ValueOperation<T>>(v));
    }

protected:
    void Replay(TOWSinkPin& sink) override {
        TOWSourcePin::Replay(sink);
        DeliverTo(sink, MakeNotify<ValueOperation<T>>(Current));
    }

private:
    T Current; // guarded by the owner's stage lock
};

using TOWRealSourcePin = ValueSourcePin<double>;
using TOWRealSinkPin = ValueSinkPin<double>;
using TOWBoolSourcePin = ValueSourcePin<bool>;
using TOWBoolSinkPin = ValueSinkPin<bool>;
using TOWIntegerSourcePin = ValueSourcePin<std::int32_t>;
using TOWIntegerSinkPin = ValueSinkPin<std::int32_t>;
using TOWTextSourcePin = ValueSourcePin<std::string>;
using TOWTextSinkPin = ValueSinkPin<std::string>;

} // namespace kelvaton
