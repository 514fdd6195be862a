/*
 * Collects each channel's samples in a ring, transforms every completed window and publishes its
 * magnitudes and strongest frequency. DeliverChannel feeds Push, which calls Analyse whenever a
 * window is full; Analyse sends the spectrum on the stream thread and leaves the frequency for
 * DeliverFrequencies on the main thread. StartStream has to build the plan and the rings first,
 * and samples arriving without a plan are dropped. StreamNumber tells Push that a sink has stopped
 * or restarted the stream during a delivery.
 */
#include "meters/ALSpectrum.h"

#include <algorithm>
#include <cstring>

namespace kelvaton {

TALSpectrum::TALSpectrum(IMainThreadPoster& poster) {
    Notifier = std::make_unique<TSLMainThreadNotify>(poster, [this] { DeliverFrequencies(); });
    // The base constructor cannot make pins, since CreateOutputPin is still pure virtual there, so
    // the two default channels are created here.
    TALSpectrum::SetChannelCount(2);
}

TALSpectrum::~TALSpectrum() {
    // Without our lock: Cancel waits for a delivery in progress, which holds it.
    Notifier->Cancel();
    // Called while this class's StopStream override is still in effect, so the plan is dropped as
    // well.
    ShutDown();
}

// ---- Settings ----

int TALSpectrum::Order() const {
    auto lock = Lock();
    return OrderValue;
}

void TALSpectrum::SetOrder(int order) {
    auto lock = Lock();
    OrderValue = std::clamp(order, 8, 30);
}

std::uint32_t TALSpectrum::SamplingWindowStep() const {
    auto lock = Lock();
    return WindowStep;
}

void TALSpectrum::SetSamplingWindowStep(std::uint32_t samples) {
    auto lock = Lock();
    WindowStep = samples;
}

TSLFourierNormalization TALSpectrum::Normalization() const {
    auto lock = Lock();
    return Scaling;
}

void TALSpectrum::SetNormalization(TSLFourierNormalization normalization) {
    auto lock = Lock();
    Scaling = normalization;
    // Under the stage lock no transform is running, so the plan can be replaced in place.
    if (Plan)
        Plan = std::make_unique<FourierPlan>(N, Scaling);
}

void TALSpectrum::SetOnFrequencyResult(FrequencyEvent handler) {
    auto lock = Lock();
    OnFrequencyResult = std::move(handler);
}

double TALSpectrum::DominantFrequency(int channel) const {
    auto lock = Lock();
    return DominantFrequencies.at(static_cast<std::size_t>(channel));
}

void TALSpectrum::SetChannelCount(int count) {
    // The base call takes both locks again, nested on this thread. Holding them across the whole
    // method keeps others from seeing different numbers of spectrum and frequency pins.
    TALGraphWriteLock graph;
    auto lock = Lock();
    TALCommonSplitter::SetChannelCount(count);
    const std::size_t pins = OutputCount();
    DominantFrequencies.resize(pins, 0.0);
    while (FrequencyOutputs.size() > pins)
        FrequencyOutputs.pop_back();
    while (FrequencyOutputs.size() < pins)
        FrequencyOutputs.push_back(std::make_unique<TOWRealSourcePin>(*this, 0.0));
}

std::unique_ptr<TSLOWRealSourcePin> TALSpectrum::CreateOutputPin() {
    return std::make_unique<TSLOWRealSourcePin>(*this, UpstreamHandler());
}

// ---- Stream ----

void TALSpectrum::StartStream(const FormatRecord& format) {
    ++StreamNumber;
    N = std::size_t{1} << OrderValue;
    StreamStep = WindowStep;
    const double rate = format.SamplesPerSec;
    const double half = static_cast<double>(N / 2);
    SendToOutputs(
        MakeNotify<TOWStartSpectrumOperation>(rate, static_cast<std::uint32_t>(N / 2), rate / half));

    // Frees the old plan before the new one is built, so the two never occupy memory together.
    Plan.reset();
    Plan = std::make_unique<FourierPlan>(N, Scaling);
    Work.assign(Plan->SpectrumLength(), {});
    // With step 0 the write position is back at 0 after each full window, so nothing ever needs
    // unrolling.
    Ordered.assign(StreamStep == 0 ? 0 : N, 0.0);
    Channels.clear();
    Channels.resize(OutputCount());
    for (ChannelState& state : Channels) {
        state.Window.assign(N, 0.0);
        state.Position = 0;
        state.Missing = N;
        state.FirstDone = false;
    }
}

void TALSpectrum::StopStream() {
    ++StreamNumber;
    TALCommonSplitter::StopStream();
    Plan.reset();
}

void TALSpectrum::DeliverChannel(int channel, RealArray values) {
    // No plan: stopped, or never started. A pin added during the stream waits for the next start.
    if (!Plan || !values || static_cast<std::size_t>(channel) >= Channels.size())
        return;
    Push(channel, values->data(), values->size());
}

void TALSpectrum::Push(int channel, const double* samples, std::size_t count) {
    ChannelState& state = Channels[static_cast<std::size_t>(channel)];
    const std::uint64_t stream = StreamNumber;
    while (count > 0) {
        // Missing is at least 1 here, so each pass consumes something. With N = 256 and step 100,
        // a 300-sample block completes the first window with 256 samples, and the remaining 44
        // leave Missing at 56.
        const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(count, state.Missing));
        // Only the latest N samples can end up in a window; a longer gap is just counted.
        const std::size_t skip = m > N ? m - N : 0;
        // Moving past the skipped samples leaves the position where writing all m would have. For
        // N = 256 and m = 600, 344 are skipped and 256 copied.
        state.Position = (state.Position + skip) % N;
        for (std::size_t done = skip; done < m;) {
            const std::size_t chunk = std::min(m - done, N - state.Position);
            std::memcpy(state.Window.data() + state.Position, samples + done, chunk * sizeof(double));
            state.Position = (state.Position + chunk) % N;
            done += chunk;
        }
        samples += m;
        count -= m;
        state.Missing -= m;
        if (state.Missing == 0) {
            state.FirstDone = true;
            // Set before Analyse, because a sink may restart the stream during the delivery and a
            // later write would spoil the fresh count.
            state.Missing = StreamStep == 0 ? N : StreamStep;
            Analyse(channel, state);
            // A restart rebuilds Channels and may leave state dangling, so this test comes before
            // state is used again. The rest of the block is dropped.
            if (StreamNumber != stream)
                return; // a sink stopped or restarted the stream from inside the delivery
        }
    }
}

void TALSpectrum::Analyse(int channel, ChannelState& state) {
    const double* window = state.Window.data();
    if (state.Position != 0) {
        // A sliding window: unroll the ring, oldest sample first.
        const std::size_t tail = N - state.Position;
        // In a full ring the next write position is also the oldest sample. With N = 256 and
        // Position 100, samples 100 to 255 are copied first, then 0 to 99.
        std::memcpy(Ordered.data(), window + state.Position, tail * sizeof(double));
        std::memcpy(Ordered.data() + tail, window, state.Position * sizeof(double));
        window = Ordered.data();
    }
    auto magnitudes = Spectra.Take(N / 2);
    Plan->Magnitudes({window, N}, Work, *magnitudes);

    const auto k = static_cast<std::size_t>(channel);
    if (k >= OutputCount())
        return;
    // Sink code may stop or restart the stream in here, so neither Plan nor state is used
    // afterwards. The array stays held, which keeps the pool from refilling it while it is
    // searched below.
    OutputPin(channel).SendArray(magnitudes);

    if (k >= DominantFrequencies.size() || k >= FrequencyOutputs.size())
        return;
    if (!OnFrequencyResult && !FrequencyOutputs[k]->IsConnected()) {
        DominantFrequencies[k] = 0.0;
        return;
    }
    const auto strongest = std::max_element(magnitudes->begin(), magnitudes->end()); // first on ties
    const auto m = static_cast<double>(strongest - magnitudes->begin());
    // At 48000 Hz with N = 256 the bins are 187.5 Hz apart, so bin 16 gives 3000 Hz. If all
    // magnitudes are 0, the first bin wins and the result is 0 Hz.
    DominantFrequencies[k] = Format().SamplesPerSec / 2.0 * m / static_cast<double>(N / 2);
    Notifier->Request();
}

void TALSpectrum::DeliverFrequencies() {
    auto lock = Lock();
    // Only the latest value per channel is stored, so windows finished before this runs overwrite
    // earlier ones. The handler is called with the stage lock held, and the sizes are tested again
    // on each pass.
    for (std::size_t i = 0; i < DominantFrequencies.size() && i < FrequencyOutputs.size(); ++i) {
        const double value = DominantFrequencies[i];
        if (OnFrequencyResult)
            OnFrequencyResult(*this, static_cast<int>(i), value);
        FrequencyOutputs[i]->SetValue(value);
    }
}

} // namespace kelvaton
