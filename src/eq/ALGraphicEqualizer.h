#pragma once
// TALGraphicEqualizer: the stage `Eq` between the mixer and the five consumers. Every channel of every
// block goes through one 41-tap linear-phase FIR filter, the composite of one windowed prototype per
// enabled band (FilterDesign.h), each scaled by the band's linear `Coeficient`. The output lags the
// input by 20 frames; the stage does not compensate that.
//
// Pass-through (the block goes on unchanged, same storage): `Enabled` false (handled by the base);
// fewer than two enabled bands; a block before the first stream start or after a stop; a block whose
// channel count or sample width differs from the announced format. Samples of widths other than
// 8, 16, 24 or 32 bits are left unchanged too.
//
// Setters mark, the stream rebuilds. A setter of `WindowType`, `Alpha` or a band's `Frequency`,
// `Coeficient` or `Enabled` does nothing for an equal value (doubles: equal, or either is NaN);
// otherwise it stores the value under the stage lock and, while filters exist, marks them stale. The
// thread that delivers the next block with at least two enabled bands redesigns the composite, makes
// fresh filters and primes them with the last 20 input frames (kept in a ring), oldest first, so the
// new filters do not restart from silence; then it filters the block. Filters are otherwise built
// only at a stream start (on the thread delivering the start) and released at a stream stop.
//
// Limiting peaks (`LimitPeaks`, off by default): where the filtered signal would go past the sample
// range, a look-ahead limiter (PeakLimiter.h) lowers the gain of all channels in time instead of the
// samples being clamped; a block with nothing past the range and no gain to release is stored exactly
// as without it. The setter only stores the flag (no rebuild); the limiter starts afresh at every
// stream start and whenever the flag is turned on.
//
// Threads and lock: one lock, the stage lock of TALStage. The base holds it while it runs
// ProcessBlock / StartStream / StopStream on the delivering thread (the mixer's clock thread or the
// player's notify thread; the first start on the main thread); every getter and setter here takes it
// on the calling thread (the main thread in the program). It guards every field below and the bands.
// No setter designs filters, and no setter runs in the middle of a block.

#include "audio/ALCommonFilter.h"
#include "eq/FilterDesign.h"
#include "eq/FirKernel.h"
#include "audio/PeakLimiter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvaton {

class TALGraphicEqualizer;

// One band. Created by TALGraphicEqualizerChannels::Add and owned by it; a reference stays valid
// until the band is deleted or the equalizer is destroyed. Any thread; every accessor takes the
// equalizer's stage lock (may block while a block is being filtered).
class TALGraphicEqualizerChannelItem {
public:
    TALGraphicEqualizerChannelItem(const TALGraphicEqualizerChannelItem&) = delete;
    TALGraphicEqualizerChannelItem& operator=(const TALGraphicEqualizerChannelItem&) = delete;

    double Frequency() const; // centre, Hz
    void SetFrequency(double hz);
    double Coeficient() const; // linear gain of the band's prototype, default 1.0
    void SetCoeficient(double c);
    bool Enabled() const; // a disabled band is left out of the design; default true
    void SetEnabled(bool on);

    // Only TALGraphicEqualizerChannels can make the key, so only it creates bands.
    class CreateKey {
        friend class TALGraphicEqualizerChannels;
        CreateKey() = default;
    };
    TALGraphicEqualizerChannelItem(TALGraphicEqualizer& owner, CreateKey) : Owner(owner) {}

private:
    friend class TALGraphicEqualizerChannels;
    friend class TALGraphicEqualizer;

    TALGraphicEqualizer& Owner;
    double FFrequency = 0.0;  // guarded by Owner's stage lock
    double FCoeficient = 1.0; // guarded by Owner's stage lock
    bool FEnabled = true;     // guarded by Owner's stage lock
};

// The band list (`Channels`). Any thread; every operation takes the equalizer's stage lock.
class TALGraphicEqualizerChannels {
public:
    explicit TALGraphicEqualizerChannels(TALGraphicEqualizer& owner) : Owner(owner) {}
    TALGraphicEqualizerChannels(const TALGraphicEqualizerChannels&) = delete;
    TALGraphicEqualizerChannels& operator=(const TALGraphicEqualizerChannels&) = delete;

    std::size_t Count() const;
    // index < Count(), else std::out_of_range.
    TALGraphicEqualizerChannelItem& operator[](std::size_t index);
    const TALGraphicEqualizerChannelItem& operator[](std::size_t index) const;

    // Appends a band with `Coeficient` 1.0, `Enabled` true and `Frequency` = DefaultBandFrequency(),
    // set through the setter (so, while streaming, the filters are rebuilt at the next block).
    TALGraphicEqualizerChannelItem& Add();
    // Appends a band and sets its frequency and coefficient through the setters.
    TALGraphicEqualizerChannelItem& Add(double frequency, double coeficient);
    // Removes a band (index < Count(), else std::out_of_range). Requests nothing: the removal takes
    // effect at the next rebuild.
    void Delete(std::size_t index);

    // For the band about to be added: 2 * the `Frequency` of the present last band, 31.25 Hz when the
    // list is empty.
    double DefaultBandFrequency() const;

private:
    friend class TALGraphicEqualizer;
    TALGraphicEqualizer& Owner;
    std::vector<std::unique_ptr<TALGraphicEqualizerChannelItem>> Items; // guarded by Owner's stage lock
};

class TALGraphicEqualizer : public TALCommonFilter {
public:
    static constexpr std::int32_t TapCount = 41;
    static constexpr std::int32_t HistoryFrames = TapCount / 2; // 20

    // Enabled true, wtHamming, Alpha 1.0, no bands, no filters.
    TALGraphicEqualizer();
    // Main thread, holding no stage lock (it disconnects the pins first).
    ~TALGraphicEqualizer() override;

    TALGraphicEqualizerChannels& Channels() { return Bands; }
    const TALGraphicEqualizerChannels& Channels() const { return Bands; }

    // Any thread; take the stage lock. Default wtHamming.
    TSLWindowType WindowType() const;
    void SetWindowType(TSLWindowType type);
    // Any thread; take the stage lock. Window parameter (wtBlackman, wtKaiser); default 1.0.
    double Alpha() const;
    void SetAlpha(double alpha);

    // Any thread; take the stage lock. Off: results past the sample range are clamped.
    bool LimitPeaks() const;
    void SetLimitPeaks(bool on);
    // The limiter's present gain (1 while nothing is limited); any thread, takes the stage lock.
    double LimiterGain() const;

    // Facts for tests and diagnostics; any thread, take the stage lock.
    // Filters built since construction (stream starts plus rebuilds after changes).
    std::uint64_t RebuildCount() const;
    // True while filters exist (between a stream start and the next stop).
    bool FiltersBuilt() const;
    // A copy of the composite taps of the last build (empty before the first).
    TapArray Taps() const;

protected:
    void ProcessBlock(const TALStageLock& lock, TALAudioBuffer& in, TALAudioBuffer& out, bool& send,
                      bool outputConnected) override;
    void StartStream(const TALStageLock& lock, const FormatRecord& format) override;
    void StopStream(const TALStageLock& lock) override;

private:
    friend class TALGraphicEqualizerChannelItem;
    friend class TALGraphicEqualizerChannels;

    // All of these need the stage lock: the caller passes its holder.
    void RequestRebuild(const TALStageLock&);
    void Rebuild(const TALStageLock&);
    void ReleaseFilters(const TALStageLock&);
    int EnabledBandCount(const TALStageLock&) const;
    bool BlockMatchesFormat(const TALStageLock&, const TALAudioBuffer& block) const;
    void RememberHistory(const TALStageLock&, const TALAudioBuffer& in);
    void Prime(const TALStageLock&);
    // Filters `frames` frames of interleaved data from frame `first` on, in place; needs FiltersBuilt.
    void FilterFrames(const TALStageLock&, std::uint8_t* data, std::int64_t first, std::uint32_t frames);
    // The same through the limiter: every channel is filtered into Planes first, so the limiter sees
    // all channels of a frame before anything is stored.
    void FilterAndLimitFrames(const TALStageLock&, std::uint8_t* data, std::uint32_t frames);
    // Room in Planes for `frames` frames of every channel of the format; allocates only to grow.
    void ReservePlanes(const TALStageLock&, std::uint32_t frames);

    TALGraphicEqualizerChannels Bands;

    // Guarded by the stage lock.
    TSLWindowType FWindowType = TSLWindowType::wtHamming;
    double FAlpha = 1.0;
    TapArray FTaps;
    std::vector<std::unique_ptr<FirState>> FilterStates; // one per channel of the format
    bool FFiltersBuilt = false;
    bool RebuildPending = false;
    // The most recent raw input frames, a ring of HistoryFrames frames in the stream's format;
    // HistoryPos is the next write position (0 .. HistoryFrames; HistoryFrames after a long block).
    TALAudioBuffer History;
    std::int32_t HistoryPos = 0;
    std::uint64_t Rebuilds = 0;
    bool FLimitPeaks = false;
    PeakLimiter Limiter;
    // Filtered values of the block in hand, channel after channel, PlaneFrames each.
    std::vector<double> Planes;
    std::vector<double*> PlanePointers;
    std::uint32_t PlaneFrames = 0;
};

} // namespace kelvaton
