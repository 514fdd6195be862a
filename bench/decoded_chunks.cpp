// Heap allocations per decoded chunk on the player's stream path: the player decodes a WAV or MP3
// file ahead of a pacer that takes everything as soon as it arrives, and the program's operator new
// is counted while the file streams (after a warm-up second), divided by the blocks the player sent
// (one per decoded chunk).
//
//   bench_decoded_chunks [--seconds N] [--mp3]
//
// The pacer here is the benchmark itself: a sink that claims the player's pump request as the mixer
// does (telling what it takes) and, on this thread, hands back one 10 ms tick for each 10 ms it has
// received. No sound server is needed; the file is decoded as fast as the pacer takes it.
// GStreamer's own allocations (GLib's allocator, not operator new) are not counted: the figure is
// what our code allocates per chunk.

#include "CountingHeap.h"

#include "audio/ALDSAudioPlayer.h"
#include "audio/ALNotifications.h"
#include "audio/MainThreadNotifier.h"

#include "TempDir.h"
#include "WavWriter.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace kelvaton;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t Rate = 44100;
constexpr std::uint32_t TickFrames = Rate / 100;

// Claims the pump request as a pacer that tells what it takes, and counts what reaches it.
class TakingSink : public TALStage {
public:
    TakingSink() : In(*this, [this](const TALStageLock&, const NotifyPtr& n) { Receive(n); }) {}
    ~TakingSink() override { DisconnectAll(); }

    TALOWAudioSinkPin In;
    std::atomic<std::uint64_t> Frames{0};
    std::atomic<std::uint64_t> Blocks{0};

private:
    void Receive(const NotifyPtr& n) {
        if (const auto* request = n->As<TOWPumpRequestOperation>())
            request->Claim(*this, 0, true);
        else if (const auto* block = n->As<TOWSuppliedBufferOperation>()) {
            Frames += block->Buffer().SampleCount();
            ++Blocks;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    double seconds = 30;
    bool mp3 = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--mp3")
            mp3 = true;
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--mp3]\n", argv[0]);
            return 2;
        }
    }
    test::TempDir dir;
    std::string file = (dir / "tone.wav").string();
    const auto total = static_cast<std::size_t>(seconds * Rate);
    test::WriteWav(file, Rate, 2, 16, total, test::Sine(1000, 0.5, Rate));
    if (mp3) {
        const std::string out = (dir / "tone.mp3").string();
        const std::string command = "lame --quiet -b 192 '" + file + "' '" + out + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "lame failed\n");
            return 1;
        }
        file = out;
    }

    ManualPoster poster;
    TakingSink sink;
    TALDSAudioPlayer player(poster);
    player.OutputPin().Connect(sink.In);
    player.SetFileName(file);
    player.Start();

    // One tick, made once: the pacer's own notification is not what is measured.
    const NotifyPtr tick = MakeNotify<TOWMasterPumpOperation>(&sink, TickFrames);
    std::uint64_t taken = 0;
    long long allocationsAtStart = -1;
    std::uint64_t blocksAtStart = 0;
    long long allocations = 0;
    std::uint64_t blocks = 0;
    const std::uint64_t warm = Rate;                                     // the first second warms the pools
    const std::uint64_t until = total > 2 * Rate ? total - Rate : total; // before the end's work
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(seconds) * 4 + 20);
    while (player.Enabled() && std::chrono::steady_clock::now() < deadline) {
        poster.Drain();
        if (sink.Frames.load() >= taken + TickFrames) {
            taken += TickFrames;
            sink.In.NotifyUpstream(tick);
        } else {
            std::this_thread::sleep_for(200us);
        }
        if (allocationsAtStart < 0 && taken >= warm) {
            allocationsAtStart = gHeapAllocations.load();
            blocksAtStart = sink.Blocks.load();
        }
        if (allocationsAtStart >= 0 && blocks == 0 && taken >= until) {
            allocations = gHeapAllocations.load() - allocationsAtStart;
            blocks = sink.Blocks.load() - blocksAtStart;
        }
    }
    player.Stop();
    poster.Drain();
    if (blocks == 0) {
        std::fprintf(stderr, "the file did not stream to its end (%llu frames taken)\n",
                     static_cast<unsigned long long>(taken));
        return 1;
    }
    std::printf("file: %s, %.0f s; measured over %llu decoded chunks (blocks sent)\n", mp3 ? "MP3" : "WAV",
                seconds, static_cast<unsigned long long>(blocks));
    std::printf("heap allocations: %lld, per chunk: %.3f\n", allocations,
                static_cast<double>(allocations) / static_cast<double>(blocks));
    std::printf("frames per chunk: %.1f\n", static_cast<double>(until - warm) / static_cast<double>(blocks));
    return 0;
}
