// Cost of one mixing step of TALAudioMixer as the main window configures it (44100 Hz stereo 16-bit
// output, coefficient 0.1, BuffersAhead 1), for an input at the output rate and for one that needs
// rate conversion (48000 Hz), and heap allocations per output block once warm (goal: 0).

#include "audio/ALAudioMixer.h"

#include "BenchSource.h"
#include "CountingHeap.h"
#include "WindowMixer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace kelvaton {
namespace {

// Mixing is driven by the arriving blocks and by hand here, not by the clock thread.
class UnclockedMixer : public TALAudioMixer {
protected:
    std::unique_ptr<ClockSubscription> SubscribeClock(std::uint32_t, std::function<void()>) override {
        return nullptr;
    }
};

class Counter : public TALStage {
public:
    Counter()
        : In(*this, [this](const TALStageLock&, const NotifyPtr& n) {
              if (n->Is<TOWSuppliedBufferOperation>())
                  ++Blocks;
          }) {}
    ~Counter() override { DisconnectAll(); }
    TALOWAudioSinkPin In;
    long long Blocks = 0;
};

void Measure(std::uint32_t inputRate, std::uint32_t chunkFrames) {
    bench::BenchSource player;
    Counter out;
    UnclockedMixer mix;
    test::ConnectAsTheWindow(mix, player.Out, out.In);
    const FormatRecord format = MakeFormatRecord(inputRate, 3, 2, 16);
    player.Out.Notify(MakeNotify<TOWStartWaveOperation>(format, 0, 100.0));

    auto feed = [&](int chunks) {
        for (int i = 0; i < chunks; ++i) {
            TALAudioBuffer chunk(format, chunkFrames);
            auto* p = reinterpret_cast<std::int16_t*>(chunk.WritePointer());
            for (std::uint32_t s = 0; s < 2 * chunkFrames; ++s)
                p[s] = static_cast<std::int16_t>(s * 7 + i);
            player.Out.SendBlock(chunk);
            mix.Tick(); // the clock's share: keeps the input queue at its working size
        }
    };
    feed(2000); // warm the pool and the queue
    const long long blocksBefore = out.Blocks;
    const long long allocationsBefore = gHeapAllocations.load();
    const auto start = std::chrono::steady_clock::now();
    feed(100000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long long blocks = out.Blocks - blocksBefore;
    const long long allocations = gHeapAllocations.load() - allocationsBefore;
    std::printf("input %u Hz in chunks of %u frames: %lld output blocks, %.0f ns per output block, "
                "%.4f heap allocations per output block\n",
                inputRate, chunkFrames, blocks,
                std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(blocks),
                static_cast<double>(allocations) / static_cast<double>(blocks));
}

} // namespace
} // namespace kelvaton

int main() {
    kelvaton::Measure(44100, 1152); // an MP3 decoder's chunk
    kelvaton::Measure(48000, 1152);
    kelvaton::Measure(22050, 576);
    return 0;
}
