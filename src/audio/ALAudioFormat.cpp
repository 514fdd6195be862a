/*
 * Keeps a stage's format settings and the record derived from them in step. Setters bring the
 * value into range where a range applies, then pass a small store function to Assign, which runs
 * it and the change hook under one hold of the owner's lock; getters go through Read under the
 * same lock. Setters whose value enters the record call Recompute before the hook runs, so the
 * hook sees a matching record.
 */
#include "audio/ALAudioFormat.h"

#include "audio/ALStage.h"

#include <algorithm>
#include <optional>

namespace kelvaton {

TALAudioFormat::TALAudioFormat(const TALStage* owner, std::function<void()> onChanged)
    : Owner(owner), OnChanged(std::move(onChanged)) {
    // Builds the record from the default settings, so it is valid before the first assignment; the
    // hook is not called.
    Recompute();
}

void TALAudioFormat::SetOnChanged(std::function<void()> onChanged) {
    std::optional<TALStageLock> lock;
    if (Owner)
        lock.emplace(*Owner);
    OnChanged = std::move(onChanged);
}

template <class F> void TALAudioFormat::Assign(F&& store) {
    std::optional<TALStageLock> lock;
    if (Owner)
        lock.emplace(*Owner);
    // A store that returns false reports no change, and the hook is skipped.
    if (!store())
        return;
    // The lock is still held, and the mixer's hook takes it again, so the stage lock must be
    // re-entrant.
    if (OnChanged)
        OnChanged();
}

template <class F> auto TALAudioFormat::Read(F&& read) const {
    std::optional<TALStageLock> lock;
    if (Owner)
        lock.emplace(*Owner);
    // The plain auto return type yields a copy, made before the lock is released.
    return read();
}

void TALAudioFormat::Recompute() {
    Record_ = MakeFormatRecord(SampleRate_, Mask_.Value(), Channels_, Bits_);
}

std::uint32_t TALAudioFormat::Channels() const {
    return Read([&] { return Channels_; });
}

void TALAudioFormat::SetChannels(std::uint32_t v) {
    // Clamping comes before the comparison, so 0 counts as no change when the present value is 1.
    v = std::clamp<std::uint32_t>(v, 1, 32);
    Assign([&] {
        if (v == Channels_)
            return false;
        Channels_ = v;
        Recompute();
        return true;
    });
}

std::uint32_t TALAudioFormat::Bits() const {
    return Read([&] { return Bits_; });
}

void TALAudioFormat::SetBits(std::uint32_t v) {
    v = std::clamp<std::uint32_t>(v, 8, 32);
    Assign([&] {
        if (v == Bits_)
            return false;
        Bits_ = v;
        Recompute();
        return true;
    });
}

std::uint32_t TALAudioFormat::SampleRate() const {
    return Read([&] { return SampleRate_; });
}

void TALAudioFormat::SetSampleRate(std::uint32_t v) {
    // There is no equality test, so storing the present rate again still runs the hook.
    Assign([&] {
        SampleRate_ = v;
        Recompute();
        return true;
    });
}

TALSpeakers TALAudioFormat::ChannelMask() const {
    return Read([&] { return Mask_; });
}

void TALAudioFormat::SetChannelMask(TALSpeakers v) {
    Assign([&] {
        Mask_ = v;
        Recompute();
        return true;
    });
}

std::uint32_t TALAudioFormat::BufferSize() const {
    return Read([&] { return BufferSize_; });
}

void TALAudioFormat::SetBufferSize(std::uint32_t v) {
    v = std::max<std::uint32_t>(v, 1);
    Assign([&] {
        if (v == BufferSize_)
            return false;
        BufferSize_ = v;
        return true;
    });
}

std::uint32_t TALAudioFormat::ContainerBits() const {
    return Read([&] { return std::uint32_t{Record_.BitsPerSample}; });
}

std::uint32_t TALAudioFormat::BlockAlign() const {
    return Read([&] { return std::uint32_t{Record_.BlockAlign}; });
}

std::uint32_t TALAudioFormat::BytesPerSecond() const {
    return Read([&] { return Record_.AvgBytesPerSec; });
}

FormatRecord TALAudioFormat::Record() const {
    return Read([&] { return Record_; });
}

} // namespace kelvaton
