// Fan-out cost of the stream contract: one source sends 1024-frame stereo 16-bit blocks to five
// sinks, one of which writes its block (and so pays for a private copy). Prints nanoseconds per
// block and per sink, and heap allocations per block once the pool is warm (goal: 0).

#include "audio/ALPins.h"
#include "audio/BufferPool.h"

#include "BenchSource.h"
#include "CountingHeap.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace kelvaton {
namespace {

constexpr std::uint32_t Frames = 1024;
constexpr int Sinks = 5;

class Sink : public TALStage {
public:
    explicit Sink(bool writes)
        : Writes(writes), In(*this, [this](const TALStageLock&, const NotifyPtr& n) {
              if (const auto* b = n->As<TOWSuppliedBufferOperation>()) {
                  if (Writes) {
                      TALAudioBuffer own = b->Buffer();
                      own.ModifyPointer()[0] ^= 1; // a private copy, then a write
                      Checksum += own.ReadPointer()[0];
                  } else {
                      Checksum += b->Buffer().ReadPointer()[Frames];
                  }
              }
          }) {}
    ~Sink() override { DisconnectAll(); }
    const bool Writes;
    TALOWAudioSinkPin In;
    unsigned long long Checksum = 0;
};

double Run(bench::BenchSource& source, int blocks, long long& allocations) {
    const FormatRecord format = MakeFormatRecord(44100, 3, 2, 16);
    const long long before = gHeapAllocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < blocks; ++i) {
        TALAudioBuffer block(format, Frames); // as the mixer does: a new block from the pool each time
        block.WritePointer()[0] = static_cast<std::uint8_t>(i);
        source.Out.SendBlock(block);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    allocations = gHeapAllocations.load() - before;
    return std::chrono::duration<double, std::nano>(elapsed).count() / blocks;
}

} // namespace
} // namespace kelvaton

int main() {
    using namespace kelvaton;
    bench::BenchSource source;
    Sink readers[Sinks - 1] = {Sink(false), Sink(false), Sink(false), Sink(false)};
    Sink writer(true);
    source.Out.Connect(readers[0].In);
    source.Out.Connect(readers[1].In);
    source.Out.Connect(writer.In);
    source.Out.Connect(readers[2].In);
    source.Out.Connect(readers[3].In);

    long long allocations = 0;
    Run(source, 2000, allocations); // warm the pool
    const int blocks = 200000;
    const double nsPerBlock = Run(source, blocks, allocations);
    std::printf("blocks: %d, sinks: %d (one writing)\n", blocks, Sinks);
    std::printf("ns per block: %.1f\n", nsPerBlock);
    std::printf("ns per sink: %.1f\n", nsPerBlock / Sinks);
    std::printf("heap allocations per block (warm): %.4f\n", static_cast<double>(allocations) / blocks);
    std::printf("pool areas taken from the system: %zu\n", BufferPool::Instance().SystemAllocations());
    return allocations == 0 ? 0 : 1;
}
