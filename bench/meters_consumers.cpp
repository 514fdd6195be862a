// The four stream consumers besides the sound output (spectrum analyser, audio-to-real converter,
// VU and PPM meters), all fed by one source as in the player, on ten minutes of 44100 Hz stereo
// 16-bit audio in the mixer's 1024-frame blocks. The scopes are replaced by plain sinks that keep the
// latest array, as a scope does; the meters' main-thread requests are drained on the same thread
// every ten blocks (every 232 ms of audio), roughly as often as the window would run them.
//
// Prints the processing time, the time per block and the real-time factor (audio time / processing
// time).

#include "audio/ALNotifications.h"
#include "audio/ALPins.h"
#include "audio/FormatRecord.h"
#include "audio/MainThreadNotifier.h"
#include "meters/ALAudioToReal.h"
#include "meters/ALPPMMeter.h"
#include "meters/ALSpectrum.h"
#include "meters/ALVUMeter.h"

#include "BenchSource.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace kelvaton;

// Keeps the latest array under a lock of its own, like the scope widget.
class LatestArraySink : public TALStage {
public:
    RealArraySinkPin In{*this, [this](const TALStageLock&, const NotifyPtr& n) {
                            if (const auto* a = n->As<SuppliedRealBufferOperation>()) {
                                RealArray old;
                                std::lock_guard lock(Mutex);
                                old.swap(Latest);
                                Latest = a->Values();
                                ++Arrays;
                            }
                        }};
    ~LatestArraySink() override { DisconnectAll(); }
    std::mutex Mutex; // guards Latest and Arrays; a leaf
    RealArray Latest;
    long Arrays = 0;
};

// A few seconds of a busy stereo signal, cycled: several tones and some noise.
std::vector<TALAudioBuffer> MakeBlocks(const FormatRecord& format, int count) {
    std::vector<TALAudioBuffer> blocks;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 800.0);
    std::uint64_t frame = 0;
    for (int b = 0; b < count; ++b) {
        TALAudioBuffer block(format, 1024);
        auto* p = reinterpret_cast<std::int16_t*>(block.WritePointer());
        for (int f = 0; f < 1024; ++f, ++frame) {
            const double t = static_cast<double>(frame) / format.SamplesPerSec;
            const double tones = 6000.0 * std::sin(2 * std::numbers::pi * 220.0 * t) +
                                 4000.0 * std::sin(2 * std::numbers::pi * 1250.0 * t) +
                                 2500.0 * std::sin(2 * std::numbers::pi * 5100.0 * t);
            p[2 * f] = static_cast<std::int16_t>(std::lround(tones + noise(random)));
            p[2 * f + 1] = static_cast<std::int16_t>(std::lround(0.7 * tones + noise(random)));
        }
        blocks.push_back(block);
    }
    return blocks;
}

} // namespace

int main() {
    const FormatRecord format = MakeFormatRecord(44100, 3, 2, 16);
    const double seconds = 600.0;
    const long blockCount = std::lround(seconds * 44100.0 / 1024.0);

    ManualPoster poster;
    bench::BenchSource source;
    TALSpectrum spectrum(poster);
    TALAudioToReal audioToReal;
    TALVUMeter vu(poster);
    TALPPMMeter ppm(poster);
    vu.SetPeriod(200);
    ppm.SetPeriod(100);
    long levelEvents = 0;
    const auto count = [&levelEvents](TALCommonMeter&, int, double, double) { ++levelEvents; };
    vu.SetOnValueChange(count);
    ppm.SetOnValueChange(count);
    LatestArraySink scopes[4];
    spectrum.OutputPin(0).Connect(scopes[0].In);
    spectrum.OutputPin(1).Connect(scopes[1].In);
    audioToReal.OutputPin(0).Connect(scopes[3].In);
    audioToReal.OutputPin(1).Connect(scopes[2].In);
    // The player's order of the equalizer's sinks, less the sound output.
    source.Out.Connect(spectrum.InputPin());
    source.Out.Connect(audioToReal.InputPin());
    source.Out.Connect(vu.InputPin());
    source.Out.Connect(ppm.InputPin());

    const std::vector<TALAudioBuffer> blocks = MakeBlocks(format, 431); // 10 s, cycled
    source.Out.Notify(MakeNotify<TOWStartWaveOperation>(format, 0, 44100.0));

    const auto begin = std::chrono::steady_clock::now();
    for (long b = 0; b < blockCount; ++b) {
        source.Out.SendBlock(blocks[static_cast<std::size_t>(b) % blocks.size()]);
        if (b % 10 == 9)
            poster.Drain();
    }
    poster.Drain();
    const auto end = std::chrono::steady_clock::now();
    source.Out.DisconnectAll();

    const double elapsed = std::chrono::duration<double>(end - begin).count();
    const double audio = static_cast<double>(blockCount) * 1024.0 / 44100.0;
    std::printf(
        "meters_consumers: spectrum + audio-to-real + VU + PPM, 44100 Hz stereo 16-bit, 1024-frame blocks\n");
    std::printf("  audio            %.1f s (%ld blocks)\n", audio, blockCount);
    std::printf("  processing time  %.3f s\n", elapsed);
    std::printf("  per block        %.2f us\n", elapsed / static_cast<double>(blockCount) * 1e6);
    std::printf("  real-time factor %.0f x\n", audio / elapsed);
    std::printf("  spectra %ld + %ld, waveforms %ld + %ld, level events %ld\n", scopes[0].Arrays,
                scopes[1].Arrays, scopes[3].Arrays, scopes[2].Arrays, levelEvents);
    return 0;
}
