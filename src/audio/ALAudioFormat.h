#pragma once
// TALAudioFormat: the format settings of a stage that makes blocks of its own (the mixer's
// AudioFormat), kept together with the 40-byte record it announces.
//
// Assignment rules: Channels 0 -> 1, above 32 -> 32; Bits below 8 -> 8, above 32 -> 32; BufferSize
// 0 -> 1; SampleRate and ChannelMask store any value. Channels, Bits and BufferSize do nothing when
// the (clamped) value equals the present one; SampleRate and ChannelMask always store and notify.
// Derived values (container bits, block align, bytes per second) follow every assignment of
// Channels, Bits, SampleRate or ChannelMask. BufferSize does not change the record.
//
// Threads and lock: every assignment (and every read) takes the owning stage's lock for its duration;
// after storing, still under that lock, the owner's format-changed hook runs (on the assigning
// thread). A format without owner has no lock and is for one thread only.

#include "audio/ALSpeakers.h"
#include "audio/FormatRecord.h"

#include <cstdint>
#include <functional>

namespace kelvaton {

class TALStage;

class TALAudioFormat {
public:
    // owner may be null. onChanged may be empty.
    explicit TALAudioFormat(const TALStage* owner = nullptr, std::function<void()> onChanged = {});

    // Main thread, before any stream: replaces the hook.
    void SetOnChanged(std::function<void()> onChanged);

    std::uint32_t Channels() const;
    void SetChannels(std::uint32_t v);
    std::uint32_t Bits() const;
    void SetBits(std::uint32_t v);
    std::uint32_t SampleRate() const;
    void SetSampleRate(std::uint32_t v);
    TALSpeakers ChannelMask() const;
    void SetChannelMask(TALSpeakers v);
    std::uint32_t BufferSize() const;
    void SetBufferSize(std::uint32_t v);

    std::uint32_t ContainerBits() const;
    std::uint32_t BlockAlign() const;
    std::uint32_t BytesPerSecond() const;

    // A copy of the record as it stands.
    FormatRecord Record() const;

private:
    template <class F> void Assign(F&& store);
    template <class F> auto Read(F&& read) const;
    void Recompute();

    const TALStage* Owner;
    std::function<void()> OnChanged;
    // Guarded by the owner's stage lock.
    std::uint32_t Channels_ = 2;
    std::uint32_t Bits_ = 16;
    std::uint32_t SampleRate_ = 11025;
    TALSpeakers Mask_{TALSpeaker::spFrontLeft, TALSpeaker::spFrontRight};
    std::uint32_t BufferSize_ = 1024;
    FormatRecord Record_;
};

} // namespace kelvaton
