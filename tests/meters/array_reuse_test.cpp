// The arrays the splitters send are reused once nobody holds them: a held array never changes, the
// arrays sent are the same as without reuse, and a steady stream allocates nothing once warm.

#include "StreamFixtures.h"

#include "CaseName.h"
#include "HeapCounter.h"
#include "audio/MainThreadNotifier.h"
#include "meters/ALAudioToReal.h"
#include "meters/ALSpectrum.h"
#include "meters/RealArrayPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <set>
#include <thread>

namespace kelvaton::test {
namespace {

// Keeps only the latest array of each pin, as a scope does.
class LatestSink : public TALStage {
public:
    RealArraySinkPin In{*this, [this](const TALStageLock&, const NotifyPtr& n) {
                            if (const auto* array = n->As<SuppliedRealBufferOperation>()) {
                                Latest = array->Values();
                                Seen.push_back(Latest.get());
                            }
                        }};
    LatestSink() { Seen.reserve(4096); } // no allocation of ours while the stream is counted
    ~LatestSink() override { DisconnectAll(); }
    RealArray Latest;
    std::vector<const std::vector<double>*> Seen; // every array's address, in order
};

struct SplitterCase {
    const char* Name;
    bool Spectrum;
};

class ArrayReuse : public testing::TestWithParam<SplitterCase> {
protected:
    struct Rig {
        explicit Rig(bool spectrum, ManualPoster& poster) {
            if (spectrum)
                splitter = std::make_unique<TALSpectrum>(poster);
            else
                splitter = std::make_unique<TALAudioToReal>();
            splitter->OutputPin(0).Connect(left.In);
            splitter->OutputPin(1).Connect(right.In);
            source.Out.Connect(splitter->InputPin());
            source.Start(format);
        }
        ~Rig() { source.Out.DisconnectAll(); }
        // Block number b of a stream whose tone changes with the block, so no two blocks are alike.
        TALAudioBuffer Block(int b) const {
            return MakeBlock(format, 1024, [b](std::uint32_t f, std::uint32_t c) -> std::int64_t {
                const double hz = 200.0 + 37.0 * b + 500.0 * c;
                return std::lround(8000.0 * std::sin(2 * std::numbers::pi * hz * (1024.0 * b + f) / 44100.0));
            });
        }
        FormatRecord format = Format(44100, 2, 16);
        std::unique_ptr<TALCommonSplitter> splitter;
        LatestSink left, right;
        TestSource source;
    };
    ManualPoster poster;
};

TEST_P(ArrayReuse, AHeldArrayKeepsItsValuesAndLaterArraysAreTheSameAsWithoutReuse) {
    Rig rig(GetParam().Spectrum, poster);
    Rig fresh(GetParam().Spectrum, poster); // its arrays are all held below, so none can be reused
    std::vector<RealArray> freshArrays;
    RealArray held;
    std::vector<double> heldValues;
    std::size_t heldAt = 0;
    for (int b = 0; b < 60; ++b) {
        rig.source.Send(rig.Block(b));
        fresh.source.Send(fresh.Block(b));
        freshArrays.push_back(fresh.left.Latest);
        if (b == 4) {
            held = rig.left.Latest;
            heldValues = *held;
            heldAt = rig.left.Seen.size();
        }
        ASSERT_EQ(*rig.left.Latest, *fresh.left.Latest) << "block " << b;
        ASSERT_EQ(*rig.right.Latest, *fresh.right.Latest) << "block " << b;
    }
    EXPECT_EQ(*held, heldValues);
    const auto after = rig.left.Seen.begin() + static_cast<std::ptrdiff_t>(heldAt);
    EXPECT_EQ(std::find(after, rig.left.Seen.end(), held.get()), rig.left.Seen.end())
        << "a held array was sent again";
    std::set<const std::vector<double>*> distinct(rig.left.Seen.begin(), rig.left.Seen.end());
    EXPECT_LT(distinct.size(), 10u) << "arrays nobody holds are used again";
}

TEST_P(ArrayReuse, ASteadyStreamAllocatesNothingOnceWarm) {
    if (!HeapCountingWorks)
        GTEST_SKIP() << "sanitizer builds keep their own allocator";
    Rig rig(GetParam().Spectrum, poster);
    std::vector<TALAudioBuffer> blocks;
    for (int b = 0; b < 120; ++b)
        blocks.push_back(rig.Block(b));
    for (int b = 0; b < 20; ++b)
        rig.source.Send(blocks[static_cast<std::size_t>(b)]);
    const long long before = ThisThreadsAllocations();
    for (int b = 20; b < 120; ++b)
        rig.source.Send(blocks[static_cast<std::size_t>(b)]);
    EXPECT_EQ(ThisThreadsAllocations() - before, 0);
    EXPECT_EQ(rig.left.Latest->size(), GetParam().Spectrum ? 128u : 1024u);
}

// Arrays given back on other threads are used again, and an array still held when its pool is
// gone stays whole until its holder lets go.
TEST(RealArrayPool, ArraysComeBackFromOtherThreadsAndOutliveThePool) {
    auto pool = std::make_unique<RealArrayPool>();
    std::vector<std::shared_ptr<std::vector<double>>> out;
    for (int i = 0; i < 3; ++i) {
        out.push_back(pool->Take(100));
        std::fill(out.back()->begin(), out.back()->end(), i);
    }
    std::thread([taken = std::move(out)]() mutable { taken.clear(); }).join();
    for (int round = 0; round < 10; ++round) {
        std::vector<std::shared_ptr<std::vector<double>>> again;
        for (int i = 0; i < 3; ++i)
            again.push_back(pool->Take(50 + round));
        EXPECT_EQ(again[0]->size(), 50u + round);
        std::thread([taken = std::move(again)]() mutable { taken.clear(); }).join();
    }
    EXPECT_EQ(pool->ArraysMade(), 3u);

    auto kept = pool->Take(8);
    std::fill(kept->begin(), kept->end(), 2.5);
    pool.reset();
    EXPECT_EQ(*kept, std::vector<double>(8, 2.5));
    kept.reset(); // frees it: a leak or a use after the pool would show in the sanitizer builds
}

INSTANTIATE_TEST_SUITE_P(Splitters, ArrayReuse,
                         testing::Values(SplitterCase{"Spectrum", true}, SplitterCase{"AudioToReal", false}),
                         CaseName{});

} // namespace
} // namespace kelvaton::test
