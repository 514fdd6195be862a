// Speed of the graphic equalizer stage: ten minutes of 44100 Hz stereo 16-bit audio sent through
// TALGraphicEqualizer in 1024-frame blocks (the main window's ten bands, wtBlackman, alpha 1, enabled),
// beside GStreamer's equalizer-10bands on the same audio written to a WAV file, in the same run.
//
// Prints the real-time factor and nanoseconds per sample of the stage, of the same filtering done by
// a plain per-sample FirStep loop, and of gst-launch-1.0, and the ratios; and the stage with "Limit
// peaks" on, where nothing needs limiting and where four bands at +12 dB need it in every block.
// Goals: at least 1000 x real time on one core, and at least 3 x the GStreamer element's speed. The goals are
// judged on CPU time (the stage's thread; gst-launch's user + system time), which a busy shared machine
// disturbs far less than wall time; wall times are printed beside them. Each figure is the best of a few
// runs.

#include "audio/ALPins.h"
#include "audio/ALStage.h"
#include "eq/ALGraphicEqualizer.h"
#include "eq/FirKernel.h"
#include "eq/SampleConversion.h"

#include "BenchSource.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace kelvaton {
namespace {

constexpr std::uint32_t Rate = 44100;
constexpr std::uint32_t Channels = 2;
constexpr std::uint32_t BlockFrames = 1024;
constexpr double Seconds = 600.0;
constexpr int Runs = 3;

using Clock = std::chrono::steady_clock;

struct Timing {
    double Wall = 0.0; // seconds
    double Cpu = 0.0;  // seconds on a core
};

double ThreadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class F> Timing Measure(F&& run) {
    const auto wall = Clock::now();
    const double cpu = ThreadCpu();
    run();
    return {std::chrono::duration<double>(Clock::now() - wall).count(), ThreadCpu() - cpu};
}

// Counts blocks; optionally hashes their bytes (for the check that the fast path is FirStep exactly).
class BenchSink : public TALStage {
public:
    BenchSink()
        : In(*this, [this](const TALStageLock&, const NotifyPtr& n) {
              const auto* supplied = n->As<TOWSuppliedBufferOperation>();
              if (supplied == nullptr)
                  return;
              ++Blocks;
              if (Hashing)
                  Hash = HashBytes(Hash, supplied->Buffer().ReadPointer(), supplied->Buffer().DataSize());
          }) {}
    ~BenchSink() override { DisconnectAll(); }

    static std::uint64_t HashBytes(std::uint64_t h, const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
        return h;
    }

    TALOWAudioSinkPin In;
    std::uint64_t Blocks = 0;
    bool Hashing = false;
    std::uint64_t Hash = 14695981039346656037ull;
};

// Music-like test signal: a few tones across the bands plus some noise, about -6 dBFS.
std::vector<std::int16_t> MakeAudio(std::size_t frames) {
    std::vector<std::int16_t> pcm(frames * Channels);
    std::mt19937 random(99);
    std::normal_distribution<double> noise(0.0, 600.0);
    const double tones[] = {55.0, 190.0, 440.0, 1250.0, 3100.0, 7000.0, 12000.0};
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / Rate;
        double v = 0.0;
        for (double hz : tones)
            v += 2200.0 * std::sin(2.0 * 3.141592653589793 * hz * t);
        for (std::uint32_t c = 0; c < Channels; ++c) {
            const double s = std::clamp(v * (c == 0 ? 1.0 : 0.8) + noise(random), -32768.0, 32767.0);
            pcm[f * Channels + c] = static_cast<std::int16_t>(std::lround(s));
        }
    }
    return pcm;
}

void WriteWav(const std::filesystem::path& path, const std::vector<std::int16_t>& pcm) {
    auto le = [](std::ofstream& out, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const std::uint32_t data = static_cast<std::uint32_t>(pcm.size() * 2);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    le(out, 36 + data, 4);
    out.write("WAVEfmt ", 8);
    le(out, 16, 4);
    le(out, 1, 2); // PCM
    le(out, Channels, 2);
    le(out, Rate, 4);
    le(out, Rate * Channels * 2, 4);
    le(out, Channels * 2, 2);
    le(out, 16, 2);
    out.write("data", 4);
    le(out, data, 4);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(data));
}

// Runs a command; its wall time and the user + system time it used. Negative when it failed.
Timing TimeCommand(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return {-1.0, -1.0};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1.0, -1.0};
    auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec * 1e-6; };
    return {std::chrono::duration<double>(Clock::now() - t0).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// The best wall and the best CPU time of a few runs.
template <class F> Timing Best(F&& run) {
    Timing best{1e300, 1e300};
    for (int i = 0; i < Runs; ++i) {
        const Timing t = run();
        if (t.Wall < 0)
            return t;
        best.Wall = std::min(best.Wall, t.Wall);
        best.Cpu = std::min(best.Cpu, t.Cpu);
    }
    return best;
}

const std::pair<double, double> MainWindowBands[] = {{30, 1},   {60, 1},   {180, 0},  {400, 1},  {600, 1},
                                                     {1000, 1}, {2000, 1}, {4000, 1}, {6000, 1}, {8000, 1}};

struct Chain {
    Chain() {
        for (const auto& [f, c] : MainWindowBands)
            Eq.Channels().Add(f, c);
        Eq.SetWindowType(TSLWindowType::wtBlackman);
        Eq.SetAlpha(1.0);
        Source.Out.Connect(Eq.InputPin());
        Eq.OutputPin().Connect(Sink.In);
    }
    // Sends every block through the stage, from a stream start to its stop.
    Timing Run(const std::vector<TALAudioBuffer>& blocks) {
        return Measure([&] {
            Source.Out.Notify(
                MakeNotify<TOWStartWaveOperation>(MakeFormatRecord(Rate, 3, Channels, 16), 0, 100.0));
            for (const TALAudioBuffer& b : blocks)
                Source.Out.SendBlock(b);
            Source.Out.SendStop();
        });
    }
    bench::BenchSource Source;
    TALGraphicEqualizer Eq;
    BenchSink Sink;
};

// The same filtering without the block path: one FirStep per sample, as the plain kernel loop would.
void PlainLoopRun(const std::vector<std::int16_t>& pcm, const TapArray& taps, std::uint64_t& hash) {
    std::unique_ptr<FirState> states[Channels];
    for (auto& s : states)
        FirCreate(taps.data(), static_cast<std::int32_t>(taps.size()), s);
    std::vector<std::uint8_t> block(BlockFrames * Channels * 2);
    const std::size_t frames = pcm.size() / Channels;
    hash = 14695981039346656037ull;
    for (std::size_t first = 0; first < frames; first += BlockFrames) {
        const std::size_t n = std::min<std::size_t>(BlockFrames, frames - first);
        std::memcpy(block.data(), pcm.data() + first * Channels, n * Channels * 2);
        for (std::uint32_t c = 0; c < Channels; ++c) {
            for (std::size_t i = 0; i < n; ++i) {
                double x = 0.0;
                double y = 0.0;
                ReadChannelSamples(block.data(), 2, Channels, static_cast<int>(c),
                                   static_cast<std::int64_t>(i), 1, &x);
                FirStep(x, states[c].get(), &y);
                WriteChannelSamples(&y, 2, Channels, static_cast<int>(c), static_cast<std::int64_t>(i), 1,
                                    block.data());
            }
        }
        hash = BenchSink::HashBytes(hash, block.data(), n * Channels * 2);
    }
}

Timing PlainLoop(const std::vector<std::int16_t>& pcm, const TapArray& taps, std::uint64_t& hash) {
    return Measure([&] { PlainLoopRun(pcm, taps, hash); });
}

int Main() {
    const std::size_t frames = static_cast<std::size_t>(Seconds * Rate);
    const double samples = static_cast<double>(frames) * Channels;
    std::printf("Equalizer benchmark: %.0f s of %u Hz stereo 16-bit audio, %u-frame blocks\n", Seconds, Rate,
                BlockFrames);
    std::printf("  FIR block path: %s\n", FirBlockPath());

    const std::vector<std::int16_t> pcm = MakeAudio(frames);
    std::vector<TALAudioBuffer> blocks;
    for (std::size_t first = 0; first < frames; first += BlockFrames) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(BlockFrames, frames - first));
        TALAudioBuffer b(Rate, 3, n, Channels, 16);
        std::memcpy(b.WritePointer(), pcm.data() + first * Channels, std::size_t{n} * Channels * 2);
        blocks.push_back(std::move(b));
    }

    Chain chain;
    chain.Run(blocks); // warm the pool and the caches
    const Timing stage = Best([&] { return chain.Run(blocks); });
    chain.Eq.SetEnabled(false);
    const Timing passThrough = Best([&] { return chain.Run(blocks); });
    chain.Eq.SetEnabled(true);
    // "Limit peaks": on this audio nothing goes past full scale, so only the look for peaks is paid;
    // with four bands at +12 dB every block is limited, beside the same curve clamped.
    chain.Eq.SetLimitPeaks(true);
    const Timing limitQuiet = Best([&] { return chain.Run(blocks); });
    for (std::size_t band : {3u, 4u, 5u, 6u})
        chain.Eq.Channels()[band].SetCoeficient(4.0);
    const Timing limitLoud = Best([&] { return chain.Run(blocks); });
    chain.Eq.SetLimitPeaks(false);
    const Timing clampLoud = Best([&] { return chain.Run(blocks); });
    for (std::size_t band : {3u, 4u, 5u, 6u})
        chain.Eq.Channels()[band].SetCoeficient(1.0);

    // Same results: the stage's output against the plain per-sample loop, byte for byte.
    chain.Sink.Hashing = true;
    chain.Run(blocks);
    chain.Sink.Hashing = false;
    std::uint64_t plainHash = 0;
    const Timing plain = PlainLoop(pcm, chain.Eq.Taps(), plainHash);

    std::printf("  %-38s %9s %12s %10s %9s\n", "", "CPU s", "x real time", "ns/sample", "wall s");
    auto line = [&](const char* name, Timing t) {
        std::printf("  %-38s %9.3f %12.0f %10.2f %9.3f\n", name, t.Cpu, Seconds / t.Cpu,
                    t.Cpu * 1e9 / samples, t.Wall);
    };
    line("equalizer stage (enabled)", stage);
    line("same chain, stage disabled", passThrough);
    line("stage, Limit peaks, nothing to limit", limitQuiet);
    line("stage, 4 bands +12 dB, Limit peaks", limitLoud);
    line("stage, 4 bands +12 dB, clamped", clampLoud);
    line("plain per-sample FirStep loop", plain);
    std::printf("  stage output identical to the plain loop: %s\n",
                chain.Sink.Hash == plainHash ? "yes" : "NO");

    // GStreamer on the same audio. One band away from 0 dB, as our 180 Hz band is at 0: with every gain
    // at 0 dB the element switches to pass-through.
    const std::filesystem::path wav =
        std::filesystem::temp_directory_path() / ("kelvaton-eq-bench-" + std::to_string(getpid()) + ".wav");
    WriteWav(wav, pcm);
    const std::vector<std::string> head = {
        "gst-launch-1.0", "-q", "filesrc", "location=" + wav.string(), "!", "wavparse", "!",
        "audioconvert",   "!"};
    std::vector<std::string> withEq = head;
    for (const char* a : {"equalizer-10bands", "band2=-24", "!", "fakesink"})
        withEq.emplace_back(a);
    std::vector<std::string> without = head;
    without.emplace_back("fakesink");
    TimeCommand(withEq); // page cache and plugin registry
    const Timing gst = Best([&] { return TimeCommand(withEq); });
    const Timing gstBase = Best([&] { return TimeCommand(without); });
    std::filesystem::remove(wav);
    if (gst.Wall < 0 || gstBase.Wall < 0) {
        std::printf("  gst-launch-1.0 with equalizer-10bands could not run: no comparison\n");
        return 0;
    }
    const Timing element = {std::max(gst.Wall - gstBase.Wall, 1e-9), std::max(gst.Cpu - gstBase.Cpu, 1e-9)};
    line("gst-launch ... equalizer-10bands", gst);
    line("gst-launch without the equalizer", gstBase);
    line("equalizer-10bands alone (difference)", element);
    std::printf("  speed ratio, stage vs whole gst-launch run:     %6.1f x CPU, %6.1f x wall\n",
                gst.Cpu / stage.Cpu, gst.Wall / stage.Wall);
    std::printf("  speed ratio, stage vs equalizer-10bands alone:  %6.1f x CPU, %6.1f x wall\n",
                element.Cpu / stage.Cpu, element.Wall / stage.Wall);
    std::printf("  goals (CPU time): >= 1000 x real time on one core: %s; >= 3 x GStreamer's element: %s\n",
                Seconds / stage.Cpu >= 1000 ? "met" : "MISSED",
                element.Cpu / stage.Cpu >= 3 ? "met" : "MISSED");
    return 0;
}

} // namespace
} // namespace kelvaton

int main() {
    return kelvaton::Main();
}
