// The queue that keeps its storage: first in, first out across growth and wrap-around, removal
// that keeps the order, and a taken item let go at once.

#include "audio/RingQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kelvaton::test {
namespace {

struct RingCase {
    const char* Name;
    int Steps; // pushes and pops interleaved: 3 pushes, then 2 pops, repeated
};

class RingOrder : public testing::TestWithParam<RingCase> {};

// The same operations on a RingQueue and on std::deque give the same items in the same order,
// through growths that happen while the ring has wrapped round.
TEST_P(RingOrder, BehavesAsADeque) {
    RingQueue<int> ring;
    std::deque<int> model;
    int next = 0;
    for (int step = 0; step < GetParam().Steps; ++step) {
        for (int i = 0; i < 3; ++i) {
            ring.push_back(next);
            model.push_back(next++);
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(ring.front(), model.front());
            ring.pop_front();
            model.pop_front();
        }
        if (step % 7 == 3) {
            ring.erase_if([](int v) { return v % 3 == 0; });
            std::erase_if(model, [](int v) { return v % 3 == 0; });
        }
        ASSERT_EQ(ring.size(), model.size());
    }
    while (!model.empty()) {
        ASSERT_FALSE(ring.empty());
        EXPECT_EQ(ring.take_front(), model.front());
        model.pop_front();
    }
    EXPECT_TRUE(ring.empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, RingOrder,
                         testing::Values(RingCase{"Few", 3}, RingCase{"PastOneGrowth", 20},
                                         RingCase{"ManyGrowths", 400}),
                         [](const auto& info) { return std::string(info.param.Name); });

// What a taken, removed or cleared item held is let go at once, not when its slot is used again.
TEST(RingQueue, LetsGoOfWhatItsItemsHeldAsTheyLeave) {
    auto held = std::make_shared<int>(7);
    RingQueue<std::shared_ptr<int>> ring;
    for (int i = 0; i < 4; ++i)
        ring.push_back(held);
    EXPECT_EQ(held.use_count(), 5);
    ring.pop_front();
    EXPECT_EQ(held.use_count(), 4);
    EXPECT_EQ(*ring.take_front(), 7);
    EXPECT_EQ(held.use_count(), 3);
    ring.push_back(std::make_shared<int>(8));
    ring.erase_if([&](const std::shared_ptr<int>& p) { return p == held; });
    EXPECT_EQ(held.use_count(), 1);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(*ring.front(), 8);
    ring.push_back(held);
    ring.clear();
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_TRUE(ring.empty());
}

} // namespace
} // namespace kelvaton::test
