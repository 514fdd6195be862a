// Epochs: each beginning's is later than all before it.

#include "audio/Epoch.h"

#include <gtest/gtest.h>

namespace kelvaton {
namespace {

TEST(Epoch, EachNextIsLaterThanEveryEarlierOne) {
    Epoch first;
    Epoch e = first;
    for (int i = 0; i < 5; ++i) {
        const Epoch next = e.Next();
        EXPECT_GT(next, e);
        EXPECT_GT(next, first);
        EXPECT_NE(next, e);
        e = next;
    }
    EXPECT_EQ(Epoch{}, first);
    EXPECT_EQ(first.Next(), Epoch{}.Next()) << "the same beginning counted twice is one epoch";
}

} // namespace
} // namespace kelvaton
