/*
 * Turns the list of frequency bands into one set of FIR taps and runs every block of the stream
 * through it, with one filter state per channel and, if switched on, a peak limiter behind the
 * filters. Setters only store a value and mark a rebuild; the next block that is to be filtered
 * carries it out, so the filters change between blocks and not inside one. A ring of recent raw
 * input lets the new filters start with filled delay lines. StartStream has to build filters, ring
 * and work planes before ProcessBlock filters anything, and the stage lock guards all of this
 * state.
 */
#include "eq/ALGraphicEqualizer.h"

#include "eq/SampleConversion.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kelvaton {

namespace {

// A double setter changes nothing for an equal value, nor for a NaN on either side.
bool SameSetting(double stored, double incoming) {
    // A value differs from itself only when it is NaN, so a NaN given to a setter is dropped here
    // and never reaches the filter design.
    return stored == incoming || stored != stored || incoming != incoming;
}

std::size_t At(std::int64_t i) {
    return static_cast<std::size_t>(i);
}

} // namespace

// ---- TALGraphicEqualizerChannelItem ----

double TALGraphicEqualizerChannelItem::Frequency() const {
    auto lock = Owner.Lock();
    return FFrequency;
}

// The value and the rebuild mark are set under one hold of the stage lock, so a block never meets
// one without the other. RequestRebuild takes the lock again, as other calls between these methods
// do, so it must allow re-entry by the same thread.
void TALGraphicEqualizerChannelItem::SetFrequency(double hz) {
    auto lock = Owner.Lock();
    if (SameSetting(FFrequency, hz))
        return;
    FFrequency = hz;
    Owner.RequestRebuild(lock);
}

double TALGraphicEqualizerChannelItem::Coeficient() const {
    auto lock = Owner.Lock();
    return FCoeficient;
}

void TALGraphicEqualizerChannelItem::SetCoeficient(double c) {
    auto lock = Owner.Lock();
    if (SameSetting(FCoeficient, c))
        return;
    FCoeficient = c;
    Owner.RequestRebuild(lock);
}

bool TALGraphicEqualizerChannelItem::Enabled() const {
    auto lock = Owner.Lock();
    return FEnabled;
}

void TALGraphicEqualizerChannelItem::SetEnabled(bool on) {
    auto lock = Owner.Lock();
    if (FEnabled == on)
        return;
    FEnabled = on;
    Owner.RequestRebuild(lock);
}

// ---- TALGraphicEqualizerChannels ----

std::size_t TALGraphicEqualizerChannels::Count() const {
    auto lock = Owner.Lock();
    return Items.size();
}

// The lock covers the lookup only. The reference outlives it and stays good while bands are added,
// because each band is its own allocation, but it dangles once Delete removes that band. An index
// past the end throws.
TALGraphicEqualizerChannelItem& TALGraphicEqualizerChannels::operator[](std::size_t index) {
    auto lock = Owner.Lock();
    return *Items.at(index);
}

const TALGraphicEqualizerChannelItem& TALGraphicEqualizerChannels::operator[](std::size_t index) const {
    auto lock = Owner.Lock();
    return *Items.at(index);
}

// One octave above the last band in the list, which need not be the highest one. Adding to an
// empty list gives 31.25, 62.5, 125 and so on, reaching 16000 with the tenth band.
double TALGraphicEqualizerChannels::DefaultBandFrequency() const {
    auto lock = Owner.Lock();
    return Items.empty() ? 31.25 : 2.0 * Items.back()->FFrequency;
}

TALGraphicEqualizerChannelItem& TALGraphicEqualizerChannels::Add() {
    auto lock = Owner.Lock();
    const double frequency = DefaultBandFrequency();
    Items.push_back(
        std::make_unique<TALGraphicEqualizerChannelItem>(Owner, TALGraphicEqualizerChannelItem::CreateKey{}));
    TALGraphicEqualizerChannelItem& band = *Items.back();
    band.SetFrequency(frequency);
    // A new enabled band changes the composite even when its frequency happens to equal the initial 0.
    Owner.RequestRebuild(lock);
    return band;
}

// The band first gets the default frequency from Add() and then the given values. A NaN frequency
// is ignored by the setter and so leaves that default in place. The repeated rebuild requests only
// set one flag.
TALGraphicEqualizerChannelItem& TALGraphicEqualizerChannels::Add(double frequency, double coeficient) {
    auto lock = Owner.Lock();
    TALGraphicEqualizerChannelItem& band = Add();
    band.SetFrequency(frequency);
    band.SetCoeficient(coeficient);
    return band;
}

void TALGraphicEqualizerChannels::Delete(std::size_t index) {
    auto lock = Owner.Lock();
    if (index >= Items.size())
        throw std::out_of_range("Band index out of range");
    Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(index));
}

// ---- TALGraphicEqualizer ----

TALGraphicEqualizer::TALGraphicEqualizer() : Bands(*this) {}

TALGraphicEqualizer::~TALGraphicEqualizer() {
    // No delivery may reach the filters while they go away.
    DisconnectAll();
    auto lock = Lock();
    ReleaseFilters(lock);
}

TSLWindowType TALGraphicEqualizer::WindowType() const {
    auto lock = Lock();
    return FWindowType;
}

void TALGraphicEqualizer::SetWindowType(TSLWindowType type) {
    auto lock = Lock();
    if (FWindowType == type)
        return;
    FWindowType = type;
    RequestRebuild(lock);
}

double TALGraphicEqualizer::Alpha() const {
    auto lock = Lock();
    return FAlpha;
}

void TALGraphicEqualizer::SetAlpha(double alpha) {
    auto lock = Lock();
    if (SameSetting(FAlpha, alpha))
        return;
    FAlpha = alpha;
    RequestRebuild(lock);
}

bool TALGraphicEqualizer::LimitPeaks() const {
    auto lock = Lock();
    return FLimitPeaks;
}

// No rebuild is needed, because ProcessBlock reads the switch for each block.
void TALGraphicEqualizer::SetLimitPeaks(bool on) {
    auto lock = Lock();
    if (FLimitPeaks == on)
        return;
    FLimitPeaks = on;
    // A gain left lowered from an earlier use would hold down sound that needs nothing.
    Limiter.Reset();
}

double TALGraphicEqualizer::LimiterGain() const {
    auto lock = Lock();
    return Limiter.Gain();
}

std::uint64_t TALGraphicEqualizer::RebuildCount() const {
    auto lock = Lock();
    return Rebuilds;
}

bool TALGraphicEqualizer::FiltersBuilt() const {
    auto lock = Lock();
    return FFiltersBuilt;
}

// ReleaseFilters leaves the taps alone, so the last design can still be read after the stream has
// stopped.
TapArray TALGraphicEqualizer::Taps() const {
    auto lock = Lock();
    return FTaps;
}

// Only a flag is set, so any number of changes between two blocks costs a single rebuild.
void TALGraphicEqualizer::RequestRebuild(const TALStageLock&) {
    auto lock = Lock();
    // While no stream runs there is nothing to mark: the next start builds from the current values.
    if (FFiltersBuilt)
        RebuildPending = true;
}

int TALGraphicEqualizer::EnabledBandCount(const TALStageLock&) const {
    int count = 0;
    for (const auto& band : Bands.Items)
        count += band->FEnabled ? 1 : 0;
    return count;
}

// The flag makes a second call do nothing, so StopStream followed by the destructor releases each
// filter once.
void TALGraphicEqualizer::ReleaseFilters(const TALStageLock&) {
    if (!FFiltersBuilt)
        return;
    FFiltersBuilt = false;
    for (auto& state : FilterStates)
        if (state)
            FirRelease(state);
}

void TALGraphicEqualizer::StartStream(const TALStageLock& lock, const FormatRecord& format) {
    // A change made late in the previous stream may have left the mark set. Clearing it first
    // sends Rebuild down the branch with a silent ring; otherwise the new filters would be primed
    // with the old stream's sound.
    RebuildPending = false;
    Rebuild(lock);
    // The mixer's blocks are 1024 frames: room for them now, not on the stream's first block.
    constexpr std::uint32_t UsualBlockFrames = 1024;
    Limiter.Start(format.SamplesPerSec, UsualBlockFrames);
    // Zero forces the planes to be laid out again for this format, and lets go of a larger frame
    // count that an earlier stream had grown to.
    PlaneFrames = 0;
    ReservePlanes(lock, UsualBlockFrames);
}

void TALGraphicEqualizer::StopStream(const TALStageLock& lock) {
    ReleaseFilters(lock);
}

void TALGraphicEqualizer::Rebuild(const TALStageLock& lock) {
    ReleaseFilters(lock);
    const FormatRecord& format = FormatLocked();
    // With fewer than two enabled bands these ones stay as they are, but no block is filtered with
    // them: ProcessBlock returns early for the same count.
    FTaps.assign(At(TapCount), 1.0);
    if (EnabledBandCount(lock) >= 2) {
        std::vector<EqBand> bands;
        bands.reserve(Bands.Items.size());
        for (const auto& band : Bands.Items)
            bands.push_back({band->FFrequency, band->FCoeficient, band->FEnabled});
        DesignComposite(bands, TapCount, FWindowType, FAlpha, format.SamplesPerSec, FTaps);
    }
    FilterStates.resize(format.Channels);
    for (auto& state : FilterStates)
        FirCreate(FTaps.data(), TapCount, state); // a failure leaves the slot empty: that channel passes
    FFiltersBuilt = true;
    ++Rebuilds;
    // The mark tells a rebuild in mid-stream from one at the start. In mid-stream the ring holds
    // the sound just played, and priming with it avoids a break where the filters change.
    if (RebuildPending) {
        RebuildPending = false;
        Prime(lock);
    } else {
        // HistoryPos needs no reset, since in a ring full of silence every starting place is
        // equal.
        History = TALAudioBuffer(format.SamplesPerSec, format.ChannelMask, HistoryFrames, format.Channels,
                                 format.ValidBitsPerSample);
        History.Silence();
    }
}

// RememberHistory copies whole frames as bytes using the block's own frame size, so the ring must
// have the same one or the copies would land misaligned or run past its end.
bool TALGraphicEqualizer::BlockMatchesFormat(const TALStageLock&, const TALAudioBuffer& block) const {
    const FormatRecord& format = FormatLocked();
    return !block.IsEmpty() && !History.IsEmpty() && block.Channels() == format.Channels &&
           block.ContainerBits() == format.BitsPerSample && block.BlockAlign() == format.BlockAlign &&
           History.BlockAlign() == block.BlockAlign() && format.BlockAlign > 0;
}

// HistoryPos is the next write position and may equal the ring's size when a copy ends exactly
// there; the next block then wraps with nothing to copy at the end. With a ring of 8 frames and
// position 6, a block of 5 puts 2 frames at the end and 3 at the start, leaving position 3. A
// block longer than the ring keeps only its last 8 frames.
void TALGraphicEqualizer::RememberHistory(const TALStageLock&, const TALAudioBuffer& in) {
    // Same format, so whole frames are copied as bytes.
    const std::int64_t frames = in.SampleCount();
    const std::int64_t size = HistoryFrames;
    const std::size_t align = in.BlockAlign();
    const std::uint8_t* src = in.ReadPointer();
    std::uint8_t* ring = History.ModifyPointer();
    if (frames > size) {
        std::memcpy(ring, src + At(frames - size) * align, At(size) * align);
        HistoryPos = HistoryFrames;
    } else if (frames + HistoryPos > size) {
        const std::int64_t toEnd = size - HistoryPos;
        std::memcpy(ring + At(HistoryPos) * align, src, At(toEnd) * align);
        std::memcpy(ring, src + At(toEnd) * align, At(frames - toEnd) * align);
        HistoryPos = static_cast<std::int32_t>(frames + HistoryPos - size);
    } else {
        std::memcpy(ring + At(HistoryPos) * align, src, At(frames) * align);
        HistoryPos = static_cast<std::int32_t>(HistoryPos + frames);
    }
}

void TALGraphicEqualizer::Prime(const TALStageLock&) {
    // The ring's frames oldest first: from the next write position to the end, then from the start.
    // The filtered values only fill the delay lines; the ring itself keeps the raw input.
    const FormatRecord& format = FormatLocked();
    const int bytes = FilterSampleBytes(format.BitsPerSample);
    if (bytes == 0 || History.IsEmpty() || History.BlockAlign() != format.BlockAlign)
        return;
    const int channels = format.Channels;
    // The remainder turns a position equal to the ring's size into 0. With 8 frames and position
    // 3, frames 3 to 7 go to x[0] to x[4] and frames 0 to 2 to x[5] to x[7].
    const std::int32_t oldest = HistoryPos % HistoryFrames;
    const std::uint8_t* ring = History.ReadPointer();
    for (int ch = 0; ch < channels; ++ch) {
        double x[HistoryFrames];
        ReadChannelSamples(ring, bytes, channels, ch, oldest, HistoryFrames - oldest, x);
        ReadChannelSamples(ring, bytes, channels, ch, 0, oldest, x + (HistoryFrames - oldest));
        FirStepBlock(x, x, HistoryFrames, FilterStates[At(ch)].get());
    }
}

void TALGraphicEqualizer::FilterFrames(const TALStageLock&, std::uint8_t* data, std::int64_t first,
                                       std::uint32_t frames) {
    const FormatRecord& format = FormatLocked();
    const int bytes = FilterSampleBytes(format.BitsPerSample);
    const int channels = format.Channels;
    for (int ch = 0; ch < channels; ++ch) {
        FirState* state = FilterStates[At(ch)].get();
        double x[FirBlockChunk];
        // Chunks keep the stack buffer at a fixed size for any block length. The channel's state
        // carries over from one chunk to the next, so the cuts do not show in the output.
        for (std::uint32_t done = 0; done < frames;) {
            const int m = static_cast<int>(std::min<std::uint32_t>(FirBlockChunk, frames - done));
            ReadChannelSamples(data, bytes, channels, ch, first + done, m, x);
            FirStepBlock(x, x, m, state);
            WriteChannelSamples(x, bytes, channels, ch, first + done, m, data);
            done += static_cast<std::uint32_t>(m);
        }
    }
}

// Planes lie one after another, PlaneFrames apart: for 2 channels and 1024 frames, channel 1
// starts at element 1024. A block of 1500 frames grows the storage to 3000 and moves that start to
// 1500. The pointers are set anew each time because resizing may move the storage.
void TALGraphicEqualizer::ReservePlanes(const TALStageLock&, std::uint32_t frames) {
    const std::size_t channels = FormatLocked().Channels;
    if (frames <= PlaneFrames && PlanePointers.size() == channels)
        return;
    PlaneFrames = std::max(frames, PlaneFrames);
    Planes.resize(channels * PlaneFrames);
    PlanePointers.resize(channels);
    for (std::size_t ch = 0; ch < channels; ++ch)
        PlanePointers[ch] = Planes.data() + ch * PlaneFrames;
}

// The limiter gives all channels one common gain, so every channel must be filtered before it
// runs; that is why whole planes are needed here instead of the small chunks of FilterFrames. The
// samples stay doubles until they are written back, so values past the range reach the limiter
// unclipped.
void TALGraphicEqualizer::FilterAndLimitFrames(const TALStageLock& lock, std::uint8_t* data,
                                               std::uint32_t frames) {
    ReservePlanes(lock, frames);
    const FormatRecord& format = FormatLocked();
    const int bytes = FilterSampleBytes(format.BitsPerSample);
    const int channels = format.Channels;
    for (int ch = 0; ch < channels; ++ch) {
        FirState* state = FilterStates[At(ch)].get();
        double* plane = PlanePointers[At(ch)];
        ReadChannelSamples(data, bytes, channels, ch, 0, static_cast<int>(frames), plane);
        if (state == nullptr)
            continue; // a channel without a filter passes; it still counts for the limiter
        for (std::uint32_t done = 0; done < frames;) {
            const int m = static_cast<int>(std::min<std::uint32_t>(FirBlockChunk, frames - done));
            FirStepBlock(plane + done, plane + done, m, state);
            done += static_cast<std::uint32_t>(m);
        }
    }
    const SampleLimits range = FilterSampleLimits(bytes);
    Limiter.Process(PlanePointers.data(), channels, frames, range.Low, range.High);
    for (int ch = 0; ch < channels; ++ch)
        WriteChannelSamples(PlanePointers[At(ch)], bytes, channels, ch, 0, static_cast<int>(frames), data);
}

void TALGraphicEqualizer::ProcessBlock(const TALStageLock& lock, TALAudioBuffer& in, TALAudioBuffer& out,
                                       bool&, bool) {
    // out shares in's storage on entry: every early return passes the block on unchanged.
    if (EnabledBandCount(lock) <= 1 || !FFiltersBuilt || !BlockMatchesFormat(lock, in))
        return;
    // The rebuild comes before this block enters the ring. Otherwise Prime would feed the block to
    // the delay lines and the filters would then see it a second time.
    if (RebuildPending)
        Rebuild(lock);
    // This must happen before filtering, which overwrites the block in place, because the ring has
    // to hold raw input.
    RememberHistory(lock, in);
    const FormatRecord& format = FormatLocked();
    const int bytes = FilterSampleBytes(format.BitsPerSample);
    // Frames must be packed without padding: 3 bytes for each of 2 channels needs a BlockAlign of
    // 6, and with 8 the block passes unfiltered.
    if (bytes == 0 || bytes * static_cast<int>(format.Channels) != static_cast<int>(format.BlockAlign))
        return; // a width we do not filter
    // Let go of out's share first, so that the write copies the block only for its other holders.
    out = TALAudioBuffer();
    if (FLimitPeaks)
        FilterAndLimitFrames(lock, in.ModifyPointer(), in.SampleCount());
    else
        FilterFrames(lock, in.ModifyPointer(), 0, in.SampleCount());
    out = in;
}

} // namespace kelvaton
