/*
 * Checks the window functions that shape the filter taps, from the Bessel function under the
 * Kaiser window, through single window values, to whole tap arrays. WindowValue is compared with
 * closed-form figures first and then serves as the reference for ApplyWindow. The remaining tests
 * pin down when ApplyWindow must leave its input alone: unknown types, arrays too short for the
 * window, and Kaiser arguments past the limit.
 */
#include "eq/FilterWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kelvaton::test {
namespace {

TEST(BesselI0, MatchesReferenceValuesToTwelveDigits) {
    struct Case {
        double x;
        double expected;
    };
    // Reference values computed to 20 digits elsewhere.
    const Case cases[] = {
        {0.0, 1.0},
        {1.0, 1.2660658777520083357},
        {3.75, 9.1189458608445666907},
        {4.0, 11.301921952136330496},
        {-6.0, 67.234406976477975326},
        {10.0, 2815.7166284662544715},
        {50.0, 2.9325537838493363267e+20},
        {306.0, 1.7878806073219125666e+131},
    };
    // Dividing by the reference makes the tolerance relative, which is needed for values from 1 to
    // about 1e131. The case -6 also shows that the sign of the argument does not matter.
    for (const Case& c : cases)
        EXPECT_NEAR(BesselI0(c.x) / c.expected, 1.0, 1e-12) << "x = " << c.x;
}

struct WindowCase {
    const char* name;
    TSLWindowType type;
    double alpha;
    int n;
    double expected;
};

// The Blackman figures follow (1 + a) / 2 - cos(x) / 2 - a * cos(2x) / 2. A quarter of the way in,
// cos(x) is 0 and cos(2x) is -1, so a = 1 gives 1 + 0.5 = 1.5 and a = -0.16 gives 0.42 - 0.08. The
// Kaiser argument is 0.5 * alpha * 40, so 0.25 gives 5.
TEST(WindowValue, Figures41Taps) {
    const WindowCase cases[] = {
        {"Blackman a=1 end", TSLWindowType::wtBlackman, 1.0, 0, 0.0},
        {"Blackman a=1 centre", TSLWindowType::wtBlackman, 1.0, 20, 1.0},
        {"Blackman a=1 quarter", TSLWindowType::wtBlackman, 1.0, 10, 1.5},
        {"Blackman a=1 three quarters", TSLWindowType::wtBlackman, 1.0, 30, 1.5},
        {"Blackman classic end", TSLWindowType::wtBlackman, -0.16, 0, 0.0},
        {"Blackman classic quarter", TSLWindowType::wtBlackman, -0.16, 10, 0.42 - 0.08},
        {"Hamming end", TSLWindowType::wtHamming, 0.0, 0, 0.08},
        {"Hamming quarter", TSLWindowType::wtHamming, 0.0, 10, 0.54},
        {"Hamming centre", TSLWindowType::wtHamming, 0.0, 20, 1.0},
        {"Hanning end", TSLWindowType::wtHanning, 0.0, 40, 0.0},
        {"Hanning quarter", TSLWindowType::wtHanning, 0.0, 10, 0.5},
        {"Bartlett end", TSLWindowType::wtBartlett, 0.0, 0, 0.0},
        {"Bartlett quarter", TSLWindowType::wtBartlett, 0.0, 10, 0.5},
        {"Bartlett centre", TSLWindowType::wtBartlett, 0.0, 20, 1.0},
        {"Kaiser a=0.25 end", TSLWindowType::wtKaiser, 0.25, 0, 0.036710892271286669306}, // 1 / I0(5)
        {"Kaiser a=0.25 centre", TSLWindowType::wtKaiser, 0.25, 20, 1.0},
        // alpha = 0.1 is taken in single precision (0.100000001490116...): 1 / I0(2.0000000298).
        {"Kaiser alpha in single precision", TSLWindowType::wtKaiser, 0.1, 0, 0.43867627071464163051},
        {"Rect", TSLWindowType::wtRect, 0.0, 0, 1.0},
        {"out of range type", static_cast<TSLWindowType>(6), 0.0, 0, 1.0},
    };
    for (const WindowCase& c : cases)
        EXPECT_NEAR(WindowValue(c.type, c.alpha, c.n, 41), c.expected, 1e-13) << c.name;
}

// With a = 1 and c = cos(x) the window is 1.5 - c / 2 - c * c, largest at c = -0.25: 1.5 + 0.125 -
// 0.0625 = 1.5625. The 4001 points are dense enough to come within 1e-6 of that.
TEST(WindowValue, GeneralisedBlackmanPeaksAt1_5625) {
    double peak = 0.0;
    for (int n = 0; n < 4001; ++n)
        peak = std::max(peak, WindowValue(TSLWindowType::wtBlackman, 1.0, n, 4001));
    EXPECT_NEAR(peak, 1.5625, 1e-6);
}

// Windowing taps of 1 yields the window itself.
std::vector<double> Ones(std::size_t n) {
    return std::vector<double>(n, 1.0);
}

TEST(ApplyWindow, MultipliesSymmetricallyAndKeepsTheCentre) {
    std::vector<double> taps(41);
    // Rising taps are not symmetric, so a product written to the mirrored position would be
    // noticed.
    for (std::size_t i = 0; i < taps.size(); ++i)
        taps[i] = 1.0 + 0.01 * static_cast<double>(i);
    const std::vector<double> before = taps;
    ApplyWindow(taps, TSLWindowType::wtHamming, 0.0);
    for (int n = 0; n < 41; ++n) {
        // Both halves take their factor from the lower half, so mirrored taps are scaled alike.
        const double w = WindowValue(TSLWindowType::wtHamming, 0.0, std::min(n, 40 - n), 41);
        EXPECT_DOUBLE_EQ(taps[static_cast<std::size_t>(n)], before[static_cast<std::size_t>(n)] * w) << n;
    }
    // Stricter than the loop above, which allows a few units in the last place.
    EXPECT_EQ(taps[20], before[20]);
}

TEST(ApplyWindow, CasesThatLeaveTheTapsUnchanged) {
    struct Case {
        const char* name;
        TSLWindowType type;
        double alpha;
        std::size_t size;
    };
    // A Hanning window of two points consists of its zero ends and would erase both taps. With a
    // single tap there is no distance between the ends to divide by. The Kaiser limit applies to
    // the magnitude of alpha, so -15.5 is refused just like 15.5.
    const Case cases[] = {
        {"rect", TSLWindowType::wtRect, 1.0, 41},
        {"type 6", static_cast<TSLWindowType>(6), 1.0, 41},
        {"type 255", static_cast<TSLWindowType>(255), 1.0, 41},
        {"Hanning of 2", TSLWindowType::wtHanning, 0.0, 2},
        {"Blackman of 1", TSLWindowType::wtBlackman, 1.0, 1},
        {"Bartlett of 0", TSLWindowType::wtBartlett, 0.0, 0},
        {"Kaiser of 1", TSLWindowType::wtKaiser, 3.0, 1},
        {"Kaiser past the guard", TSLWindowType::wtKaiser, 15.5, 41}, // 0.5 * 15.5 * 40 = 310 > 308
        {"Kaiser past the guard, negative alpha", TSLWindowType::wtKaiser, -15.5, 41},
    };
    for (const Case& c : cases) {
        std::vector<double> taps = Ones(c.size);
        ApplyWindow(taps, c.type, c.alpha);
        EXPECT_EQ(taps, Ones(c.size)) << c.name;
    }
}

TEST(ApplyWindow, KaiserJustInsideTheGuardIsApplied) {
    std::vector<double> taps = Ones(41);
    ApplyWindow(taps, TSLWindowType::wtKaiser, 15.3);             // 306 <= 308
    EXPECT_NEAR(taps[0] * 1.7878806073219125666e+131, 1.0, 1e-5); // alpha 15.3 is not exact in single
    EXPECT_EQ(taps[20], 1.0);
    std::vector<double> two = Ones(2);
    // Two taps are enough for Kaiser, whose ends are not 0: the argument is 0.5 * 2 * 1 = 1,
    // giving 1 / I0(1) at both.
    ApplyWindow(two, TSLWindowType::wtKaiser, 2.0);
    EXPECT_NEAR(two[0], 1.0 / 1.2660658777520083357, 1e-12);
    EXPECT_EQ(two[0], two[1]);
}

} // namespace
} // namespace kelvaton::test
