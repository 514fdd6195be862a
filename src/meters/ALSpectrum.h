#pragma once
// TALSpectrum: magnitude spectra of each channel for the spectrum scopes.
//
// Each channel is cut into analysis windows of N = 2^Order samples, across block boundaries. With
// SamplingWindowStep 0 the windows are consecutive and disjoint (sample i belongs to window i / N);
// with a step s the first window is still the first N samples and then a window ends every s
// samples: for s < N each holds the latest N samples (sliding), for s >= N the s - N samples between
// windows are skipped. Every full window gets a forward real transform (rectangular window, double
// precision, scaled by Normalization) and its N/2 lower magnitudes, DC forced to 0, go to output pin
// k as one new array (from a RealArrayPool: one nobody holds any more is filled again, so a steady
// stream allocates nothing once warm). Bin j stands for j x sample rate / N Hz.
//
// Output pin k receives: a TOWStartSpectrumOperation per stream (sample rate, N/2 values per
// spectrum, sample rate / (N/2) spectra per second); an array per window of channel k (only while
// pin k has a sink); a resume whenever one arrives at the input; a stop when the stream stops.
//
// Dominant frequencies: while OnFrequencyResult is assigned or frequency output pin k has a sink, the
// frequency of the strongest bin (the first one on ties) of each window is kept in
// DominantFrequencies and one request is posted to the main thread, where every channel's current
// value is passed to OnFrequencyResult and set on its frequency output pin, in channel order.
//
// Order is clamped to 8..30 and takes effect at the next stream start; Normalization takes effect at
// once; SamplingWindowStep at the next stream start.
//
// Threads and locks: as TALCommonSplitter. The transform plan is made, replaced and used only under
// the stage lock, so a transform never meets a plan being replaced. The main-thread delivery reads
// DominantFrequencies under the same lock.

#include "audio/MainThreadNotifier.h"
#include "meters/ALCommonSplitter.h"
#include "meters/FourierPlan.h"

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kelvaton {

class TALSpectrum : public TALCommonSplitter {
public:
    // (sender, channel index, dominant frequency in Hz). Main thread.
    using FrequencyEvent = std::function<void(TALSpectrum& sender, int channel, double frequency)>;

    // Main thread. Dominant frequencies are delivered through poster.
    explicit TALSpectrum(IMainThreadPoster& poster);
    // Main thread, holding no stage lock: cancels pending deliveries, disconnects, stops.
    ~TALSpectrum() override;

    // Frequency output pin k carries channel k's dominant frequency.
    TOWRealSourcePin& FrequencyOutputPin(int channel) {
        return *FrequencyOutputs.at(static_cast<std::size_t>(channel));
    }

    // Setters and getters take the stage lock; any thread.
    int Order() const;
    void SetOrder(int order);
    std::uint32_t SamplingWindowStep() const;
    void SetSamplingWindowStep(std::uint32_t samples);
    TSLFourierNormalization Normalization() const;
    void SetNormalization(TSLFourierNormalization normalization);
    void SetOnFrequencyResult(FrequencyEvent handler);
    // Last dominant frequency of a channel (0 while nobody asks for them).
    double DominantFrequency(int channel) const;

protected:
    void SetChannelCount(int count) override;
    std::unique_ptr<TSLOWRealSourcePin> CreateOutputPin() override;
    void StartStream(const FormatRecord& format) override;
    void StopStream() override;
    void DeliverChannel(int channel, RealArray values) override;

private:
    struct ChannelState {
        std::vector<double> Window; // ring of the latest N samples; a plain window with step 0
        std::size_t Position = 0;   // where the next sample goes (= WindowFill with step 0)
        std::uint64_t Missing = 0;  // samples still missing before the next window is complete
        bool FirstDone = false;
    };

    // Adds samples to channel's window, analysing every window they complete.
    void Push(int channel, const double* samples, std::size_t count);
    void Analyse(int channel, ChannelState& state);
    // Main thread, through the notifier.
    void DeliverFrequencies();

    // Stage lock.
    int OrderValue = 8;
    std::uint32_t WindowStep = 0;
    TSLFourierNormalization Scaling = TSLFourierNormalization::fnNormalize;
    FrequencyEvent OnFrequencyResult;
    std::vector<double> DominantFrequencies; // one per output pin

    // Per stream (stage lock).
    std::size_t N = 0;
    std::uint64_t StreamNumber = 0; // changes at every start and stop
    std::uint32_t StreamStep = 0;
    std::unique_ptr<FourierPlan> Plan;
    std::vector<ChannelState> Channels;
    std::vector<double> Ordered;            // a ring window unrolled for the transform
    std::vector<std::complex<double>> Work; // transform output
    RealArrayPool Spectra;                  // the arrays sent

    std::vector<std::unique_ptr<TOWRealSourcePin>> FrequencyOutputs; // graph lock, exclusive
    // Last member: destroyed first.
    std::unique_ptr<TSLMainThreadNotify> Notifier;
};

} // namespace kelvaton
