#pragma once
// Notifications: everything that travels along a connection.
//
// Every notification is a shared, immutable object (NotifyPtr): one object reaches every sink of a
// source, and a block inside it is the same storage for all of them. Each object takes a number from
// one process-wide counter when it is made; a notification delivered several times keeps its number.
//
// Classes (a stage tests the class of what it receives most specific first, with Is<T>() / As<T>(),
// which cost one mask test):
//
//   TOWNotifyOperation
//   |- TOWStartOperation                 downstream  block length (0 = not fixed)
//   |  `- TOWStartRateOperation          + nominal rate (informational)
//   |     `- TOWStartSampleRateOperation + sample rate           (real-array streams: scopes)
//   |        |- TOWStartWaveOperation    + 40-byte format record (audio streams)
//   |        `- TOWStartSpectrumOperation                        (spectrum arrays)
//   |- TOWStopOperation                  downstream  the stream has stopped
//   |  `- TOWEndStopOperation            the source finished or its owner stopped it; handled as a stop
//   |- TOWSuppliedBufferOperation        downstream  one audio block
//   |  `- SuppliedRealBufferOperation    one array of doubles (real-array pins)
//   |- TOWSLPauseOperation               downstream  no blocks until a resume
//   |- TOWSLResumeOperation              downstream  the source resumes, or the stream is primed
//   |- TOWStartPumpOperation             downstream  the source runs and can now be paced
//   |- TOWPumpRequestOperation           downstream, answered in place by a pacing sink
//   |- TOWIgnoreStreamOperation          downstream  answer to a query: this source will not deliver
//   |- TOWMasterPumpOperation            upstream    one pacing tick from the pacing stage
//   |- TOWQueryStreamOperation           upstream    will the source deliver?
//   |- DropQueuedOperation               downstream  what waits on the way is stale: drop it
//   |- HoldDeviceOperation               downstream  the source pauses or resumes: hold the device
//   `- ValueOperation<T>                 downstream  a new value of a state/value pin
//
// Make them with MakeNotify<T>(...): the objects come from the block pool, so a steady stream of
// notifications allocates no heap memory.

#include "audio/ALAudioBuffer.h"
#include "audio/BufferPool.h"
#include "audio/FormatRecord.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelvaton {

class TALStage;

class TOWNotifyOperation {
public:
    static constexpr std::uint32_t KindBit = 0;

    virtual ~TOWNotifyOperation() = default;
    TOWNotifyOperation(const TOWNotifyOperation&) = delete;
    TOWNotifyOperation& operator=(const TOWNotifyOperation&) = delete;

    // The process-wide sequence number taken when this object was made.
    std::uint32_t SequenceNumber() const { return Sequence; }

    // True when this object is a T (or derived from T).
    template <class T> bool Is() const { return (Kinds & T::KindBit) == T::KindBit; }
    template <class T> const T* As() const { return Is<T>() ? static_cast<const T*>(this) : nullptr; }

protected:
    explicit TOWNotifyOperation(std::uint32_t kinds);

    // One bit per class; a derived object carries the bits of all its bases.
    enum : std::uint32_t {
        kStart = 1u << 0,
        kStartRate = 1u << 1,
        kStartSampleRate = 1u << 2,
        kStartWave = 1u << 3,
        kStartSpectrum = 1u << 4,
        kStop = 1u << 5,
        kEndStop = 1u << 6,
        kSuppliedBuffer = 1u << 7,
        kSuppliedRealBuffer = 1u << 8,
        kPause = 1u << 9,
        kResume = 1u << 10,
        kStartPump = 1u << 11,
        kPumpRequest = 1u << 12,
        kIgnoreStream = 1u << 13,
        kMasterPump = 1u << 14,
        kQueryStream = 1u << 15,
        kValueBool = 1u << 16,
        kValueInt = 1u << 17,
        kValueReal = 1u << 18,
        kValueText = 1u << 19,
        kDropQueued = 1u << 20,
        kHoldDevice = 1u << 21,
    };

private:
    std::uint32_t Kinds;
    std::uint32_t Sequence;
};

using NotifyPtr = std::shared_ptr<const TOWNotifyOperation>;

// Any thread. A new notification of class T from the pool.
template <class T, class... Args> std::shared_ptr<T> MakeNotify(Args&&... args) {
    return std::allocate_shared<T>(PoolAllocator<T>{}, std::forward<Args>(args)...);
}

// ---- Start family ----

class TOWStartOperation : public TOWNotifyOperation {
public:
    static constexpr std::uint32_t KindBit = kStart;
    explicit TOWStartOperation(std::uint32_t blockLength) : TOWStartOperation(blockLength, 0) {}
    std::uint32_t BlockLength() const { return Length; } // frames per block, 0 = not fixed

protected:
    TOWStartOperation(std::uint32_t blockLength, std::uint32_t kinds)
        : TOWNotifyOperation(kinds | KindBit), Length(blockLength) {}

private:
    std::uint32_t Length;
};

class TOWStartRateOperation : public TOWStartOperation {
public:
    static constexpr std::uint32_t KindBit = kStartRate;
    TOWStartRateOperation(std::uint32_t blockLength, double nominalRate)
        : TOWStartRateOperation(blockLength, nominalRate, 0) {}
    double Rate() const { return NominalRate; } // informational; no stage reads it

protected:
    TOWStartRateOperation(std::uint32_t blockLength, double nominalRate, std::uint32_t kinds)
        : TOWStartOperation(blockLength, kinds | KindBit), NominalRate(nominalRate) {}

private:
    double NominalRate;
};

class TOWStartSampleRateOperation : public TOWStartRateOperation {
public:
    static constexpr std::uint32_t KindBit = kStartSampleRate;
    TOWStartSampleRateOperation(double sampleRate, std::uint32_t blockLength, double nominalRate)
        : TOWStartSampleRateOperation(sampleRate, blockLength, nominalRate, 0) {}
    double SampleRate() const { return Rate_; }

protected:
    TOWStartSampleRateOperation(double sampleRate, std::uint32_t blockLength, double nominalRate,
                                std::uint32_t kinds)
        : TOWStartRateOperation(blockLength, nominalRate, kinds | KindBit), Rate_(sampleRate) {}

private:
    double Rate_;
};

// An audio stream with this format begins (sent before the first block and at every format change).
class TOWStartWaveOperation : public TOWStartSampleRateOperation {
public:
    static constexpr std::uint32_t KindBit = kStartWave;
    TOWStartWaveOperation(const FormatRecord& format, std::uint32_t blockLength, double nominalRate)
        : TOWStartSampleRateOperation(format.SamplesPerSec, blockLength, nominalRate, KindBit),
          Record(format) {}
    const FormatRecord& Format() const { return Record; }

private:
    FormatRecord Record;
};

// A stream of spectra begins: sample rate, values per spectrum (block length) and spectra per second.
class TOWStartSpectrumOperation : public TOWStartSampleRateOperation {
public:
    static constexpr std::uint32_t KindBit = kStartSpectrum;
    TOWStartSpectrumOperation(double sampleRate, std::uint32_t blockLength, double nominalRate)
        : TOWStartSampleRateOperation(sampleRate, blockLength, nominalRate, KindBit) {}
};

// ---- Stop family ----

class TOWStopOperation : public TOWNotifyOperation {
public:
    static constexpr std::uint32_t KindBit = kStop;
    TOWStopOperation() : TOWNotifyOperation(KindBit) {}

protected:
    explicit TOWStopOperation(std::uint32_t kinds) : TOWNotifyOperation(kinds | KindBit) {}
};

class TOWEndStopOperation : public TOWStopOperation {
public:
    static constexpr std::uint32_t KindBit = kEndStop;
    TOWEndStopOperation() : TOWStopOperation(KindBit) {}
};

// ---- Data ----

class TOWSuppliedBufferOperation : public TOWNotifyOperation {
public:
    static constexpr std::uint32_t KindBit = kSuppliedBuffer;
    explicit TOWSuppliedBufferOperation(const TALAudioBuffer& block)
        : TOWNotifyOperation(KindBit), Block(block) {}
    // The block as sent. Take a copy of the handle to keep it or to write it (copy on write).
    const TALAudioBuffer& Buffer() const { return Block; }

protected:
    explicit TOWSuppliedBufferOperation(std::uint32_t kinds) : TOWNotifyOperation(kinds | KindBit) {}

private:
    TALAudioBuffer Block;
};

using RealArray = std::shared_ptr<const std::vector<double>>;

// One array of doubles (a spectrum or a waveform of one channel); its audio Buffer() is empty.
class SuppliedRealBufferOperation : public TOWSuppliedBufferOperation {
public:
    static constexpr std::uint32_t KindBit = kSuppliedRealBuffer;
    explicit SuppliedRealBufferOperation(RealArray values)
        : TOWSuppliedBufferOperation(KindBit), Array(std::move(values)) {}
    // Never null; never changed after it was sent.
    const RealArray& Values() const { return Array; }

private:
    RealArray Array;
};

// ---- Stream control ----

class TOWSLPauseOperation : public TOWNotifyOperation {
public:
    static constexpr std::uint32_t KindBit = kPause;
    TOWSLPauseOperation() : TOWNotifyOperation(KindBit) {}
};

class TOWSLResumeOperation : public TOWNotifyOperation {
public:
    static constexpr std::uint32_t KindBit = kResume;
    TOWSLResumeOperation() : TOWNotifyOperation(KindBit) {}
};

class TOWStartPumpOperation : public TOWNotifyOperation {
public:
    static constexpr std::uint32_t KindBit = kStartPump;
    TOWStartPumpOperation() : TOWNotifyOperation(KindBit) {}
};

class TOWIgnoreStreamOperation : public TOWNotifyOperation {
public:
    static constexpr std::uint32_t KindBit = kIgnoreStream;
    TOWIgnoreStreamOperation() : TOWNotifyOperation(KindBit) {}
};

class TOWQueryStreamOperation : public TOWNotifyOperation {
public:
    static constexpr std::uint32_t KindBit = kQueryStream;
    TOWQueryStreamOperation() : TOWNotifyOperation(KindBit) {}
};

// Sent by a source that has moved (a seek) or was stopped by its owner: what it delivered before
// and still waits on the way (a mixer's input queue, the blocks and the buffer of the sound device)
// is no longer wanted, so the new place, or the silence, is heard at once. The stream itself goes
// on. Stages that hold nothing pass it on.
class DropQueuedOperation : public TOWNotifyOperation {
public:
    static constexpr std::uint32_t KindBit = kDropQueued;
    DropQueuedOperation() : TOWNotifyOperation(KindBit) {}
};

// Sent by a source with its pause (Hold true) and its resume (false): the sound device holds what it
// has and goes on with it at the resume, so a pause is heard at once. Stages pass it on.
class HoldDeviceOperation : public TOWNotifyOperation {
public:
    static constexpr std::uint32_t KindBit = kHoldDevice;
    explicit HoldDeviceOperation(bool hold) : TOWNotifyOperation(KindBit), Hold(hold) {}
    const bool Hold;
};

// One pacing tick, sent upstream by the pacing stage (identity only; never dereferenced).
class TOWMasterPumpOperation : public TOWNotifyOperation {
public:
    static constexpr std::uint32_t KindBit = kMasterPump;
    // frames: how many frames of the receiver's stream the pacing stage has just taken (0 = not
    // said); a source paced by a stage that says it keeps that stage supplied just ahead of it.
    explicit TOWMasterPumpOperation(const TALStage* pacingStage, std::uint32_t frames = 0)
        : TOWNotifyOperation(KindBit), Pacer(pacingStage), TakenFrames(frames) {}
    const TALStage* PacingStage() const { return Pacer; }
    std::uint32_t Frames() const { return TakenFrames; }

private:
    const TALStage* Pacer;
    std::uint32_t TakenFrames;
};

// A source asks whether a sink wants to pace it. Sent downstream before the source starts; a pacing
// sink answers in place with Claim(); after Notify returns the requester reads PacingStage(): still
// itself (or null when sent without requester) means nobody paces it.
//
// Claim rule: when the request is already claimed and the recorded priority is at least the
// claimant's, the request is left alone; otherwise the claimant, its priority and the claimed state
// are recorded. The answer fields are guarded by a small lock of their own (a leaf lock), so sinks
// on any thread may claim.
class TOWPumpRequestOperation : public TOWNotifyOperation {
public:
    static constexpr std::uint32_t KindBit = kPumpRequest;
    enum class PumpState { psRequested, psClaimed };

    TOWPumpRequestOperation(const TALStage* requester, double rate, std::int32_t requesterPriority)
        : TOWNotifyOperation(KindBit), Requester_(requester), Rate_(rate),
          RequesterPriority_(requesterPriority), Pacer(requester), PacerPriority(requesterPriority) {}

    const TALStage* Requester() const { return Requester_; }
    double RequestedRate() const { return Rate_; }
    std::int32_t RequesterPriority() const { return RequesterPriority_; }

    // Any thread (normally the sink's handler). Returns true when the claimant now paces the source.
    // tellsTaken: the claimant's ticks say how many frames it took (TOWMasterPumpOperation::Frames).
    bool Claim(const TALStage& claimant, std::int32_t priority, bool tellsTaken = false) const;

    PumpState State() const;
    const TALStage* PacingStage() const;
    bool PacerTellsTaken() const;
    std::int32_t PacingPriority() const;

private:
    const TALStage* Requester_;
    double Rate_;
    std::int32_t RequesterPriority_;
    mutable std::mutex Mutex; // guards the three answer fields below
    mutable PumpState State_ = PumpState::psRequested;
    mutable const TALStage* Pacer;
    mutable bool TellsTaken = false;
    mutable std::int32_t PacerPriority;
};

// ---- Values of state and value pins ----

template <class T> struct ValueKind;
template <> struct ValueKind<bool> { static constexpr std::uint32_t Bit = 1u << 16; };
template <> struct ValueKind<std::int32_t> { static constexpr std::uint32_t Bit = 1u << 17; };
template <> struct ValueKind<double> { static constexpr std::uint32_t Bit = 1u << 18; };
template <> struct ValueKind<std::string> { static constexpr std::uint32_t Bit = 1u << 19; };

template <class T> class ValueOperation : public TOWNotifyOperation {
public:
    static constexpr std::uint32_t KindBit = ValueKind<T>::Bit;
    explicit ValueOperation(T value) : TOWNotifyOperation(KindBit), Data(std::move(value)) {}
    const T& Value() const { return Data; }

private:
    T Data;
};

using TOWRealValueOperation = ValueOperation<double>;
using TOWBoolValueOperation = ValueOperation<bool>;
using TOWIntegerValueOperation = ValueOperation<std::int32_t>;
using TOWTextValueOperation = ValueOperation<std::string>;

} // namespace kelvaton
