/*
 * Checks the arithmetic behind the equalizer's filter taps: element-wise helpers, low-, band- and
 * high-pass prototypes, band edges, and the composite that sums one prototype per band. Expected
 * values are worked out by hand or assembled from the prototypes, so the composite tests mean
 * little while a prototype test fails. Exact equality is used where the same floating-point steps
 * must be repeated, and a tolerance where the expectation takes another route. No state is shared
 * between tests.
 */
#include "eq/FilterDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kelvaton::test {
namespace {

constexpr std::uint32_t Rate = 44100;

// The main window's ten bands, every coefficient 1.
std::vector<EqBand> TenBands() {
    std::vector<EqBand> bands;
    for (double f : {30.0, 60.0, 180.0, 400.0, 600.0, 1000.0, 2000.0, 4000.0, 6000.0, 8000.0})
        bands.push_back({f, 1.0, true});
    return bands;
}

// The sum of the taps is the filter's gain at 0 Hz, because a constant input of 1 settles at
// exactly this value.
double Sum(const TapArray& taps) {
    double s = 0.0;
    for (double t : taps)
        s += t;
    return s;
}

// Gain at the Nyquist frequency, where the input alternates +1, -1. With 41 taps the centre index
// 20 is even, so the centre counts with a plus sign.
double AlternatingSum(const TapArray& taps) {
    double s = 0.0;
    for (std::size_t i = 0; i < taps.size(); ++i)
        s += (i % 2 == 0) ? taps[i] : -taps[i];
    return s;
}

// Mirrored taps must be the same double, not merely close, so the comparison has no tolerance.
void ExpectSymmetric(const TapArray& taps) {
    for (std::size_t i = 0; i < taps.size(); ++i)
        EXPECT_EQ(taps[i], taps[taps.size() - 1 - i]) << i;
}

TEST(ElementWise, ScaleAndDivideRules) {
    // The infinity tells a real fill with 0 from a multiplication: INFINITY * 0.0 is NaN, which
    // would fail the comparison below.
    std::vector<double> a = {1.0, -2.0, INFINITY};
    ScaleInPlace(a, 1.0);
    EXPECT_EQ(a, (std::vector<double>{1.0, -2.0, INFINITY}));
    ScaleInPlace(a, 0.0);
    EXPECT_EQ(a, (std::vector<double>{0.0, 0.0, 0.0})); // exactly 0, even where the product is NaN
    std::vector<double> b = {2.0, -4.0};
    // A divisor of 0 leaves the values alone instead of turning them into infinities.
    DivideInPlace(b, 0.0);
    EXPECT_EQ(b, (std::vector<double>{2.0, -4.0}));
    DivideInPlace(b, 2.0);
    EXPECT_EQ(b, (std::vector<double>{1.0, -2.0}));
    std::vector<double> c = {1.0, 1.0};
    // The destination sets the length: the surplus 99 is ignored and c keeps its two elements.
    AddInPlace(c, std::vector<double>{0.5, 2.0, 99.0});
    EXPECT_EQ(c, (std::vector<double>{1.5, 3.0}));
    CopyInto(c, std::vector<double>{7.0, 8.0, 9.0});
    EXPECT_EQ(c, (std::vector<double>{7.0, 8.0}));
}

TEST(Prototypes, TapCountIsOddWithTheCentreAt20) {
    // An even request is raised to the next odd count, so 40 gives the same 41 taps as 41 and
    // there is a single centre tap.
    for (int requested : {41, 40}) {
        TapArray lp, bp, hp;
        DesignLowPass(lp, requested, TSLWindowType::wtBlackman, 1.0, Rate, 1000.0);
        DesignBandPass(bp, requested, TSLWindowType::wtHamming, 1.0, Rate, 500.0, 1500.0);
        DesignHighPass(hp, requested, TSLWindowType::wtKaiser, 2.0, Rate, 1000.0);
        EXPECT_EQ(lp[20], 1000.0 / 44100.0 * 2.0); // no window changes the centre
        // Written as a difference of two quotients because the comparison is exact; 2 * 1000 /
        // 44100 could round differently in the last bit.
        EXPECT_EQ(bp[20], 1500.0 / 44100.0 * 2.0 - 500.0 / 44100.0 * 2.0);
        for (const TapArray* taps : {&lp, &bp, &hp}) {
            ASSERT_EQ(taps->size(), 41u) << requested;
            ExpectSymmetric(*taps);
        }
    }
}

TEST(Prototypes, RectLowAndBandPassAreTheTruncatedIdealResponses) {
    TapArray lp, bp;
    DesignLowPass(lp, 41, TSLWindowType::wtRect, 0.0, 8000, 1000.0);
    DesignBandPass(bp, 41, TSLWindowType::wtRect, 0.0, 8000, 1000.0, 2000.0);
    // Cut-offs as fractions of the Nyquist frequency, 4000 Hz here: 1000 Hz gives 0.25 and 2000 Hz
    // gives 0.5. Both are exact in binary, so the centre taps can be compared without tolerance.
    const double g = 0.25, a = 0.25, b = 0.5;
    EXPECT_EQ(lp[20], g);
    EXPECT_EQ(bp[20], b - a);
    for (int i = 1; i <= 20; ++i) {
        const double x = i * std::numbers::pi;
        EXPECT_NEAR(lp[static_cast<std::size_t>(20 + i)], std::sin(g * x) / x, 1e-15) << i;
        // Difference of the ideal low-passes at b and a.
        EXPECT_NEAR(bp[static_cast<std::size_t>(20 + i)], (std::sin(b * x) - std::sin(a * x)) / x, 1e-15)
            << i;
    }
}

TEST(Prototypes, HighPassIsSpectralInversionWithUnitGainAtNyquist) {
    TapArray lp, hp;
    DesignLowPass(lp, 41, TSLWindowType::wtHamming, 1.0, Rate, 5000.0);
    DesignHighPass(hp, 41, TSLWindowType::wtHamming, 1.0, Rate, 5000.0);
    EXPECT_NEAR(AlternatingSum(hp), 1.0, 1e-14);
    // Negating the low-pass and adding 1 at its centre leaves a Nyquist gain of 1 minus the
    // low-pass's own. Dividing by that remainder brings the gain to 1.
    const double s = 1.0 - AlternatingSum(lp);
    for (std::size_t i = 0; i < 41; ++i) {
        const double expected = (i == 20 ? 1.0 - lp[i] : -lp[i]) / s;
        EXPECT_NEAR(hp[i], expected, 1e-15) << i;
    }
    EXPECT_NEAR(Sum(hp), (1.0 - Sum(lp)) / s, 1e-14); // the gain at 0 Hz
}

TEST(BandEdges, SinglePrecisionFigures) {
    // The point lies a third of the way up from the lower frequency: 30 + 30 / 3 = 40 and 100 +
    // 900 / 3 = 400.
    EXPECT_EQ(ThirdPoint(30.0f, 60.0f), 40.0f);
    EXPECT_EQ(ThirdPoint(100.0f, 1000.0f), 400.0f);
    EXPECT_NEAR(ThirdPoint(6000.0f, 8000.0f), 6666.6667, 1e-3);
    EXPECT_EQ(ThirdPoint(6000.0f, 8000.0f), static_cast<float>(6000.0 + 2000.0 / 3.0));

    struct Case {
        float l, m, u;
        double low, high; // the band's range m -+ half-width
    };
    // The half-width behind these figures is the product of the distances to both neighbours over
    // their sum. For 30, 60, 180 that is 30 * 120 / 150 = 24, hence 36 to 84.
    const Case cases[] = {
        {30, 60, 180, 36.0, 84.0},          {60, 180, 400, 102.35, 257.65},
        {180, 400, 600, 295.24, 504.76},    {400, 600, 1000, 466.67, 733.33},
        {600, 1000, 2000, 714.29, 1285.71}, {1000, 2000, 4000, 1333.33, 2666.67},
        {2000, 4000, 6000, 3000.0, 5000.0}, {4000, 6000, 8000, 5000.0, 7000.0},
    };
    for (const Case& c : cases) {
        const double w = BandHalfWidth(c.l, c.m, c.u);
        EXPECT_NEAR(c.m - w, c.low, 0.01) << c.m;
        EXPECT_NEAR(c.m + w, c.high, 0.01) << c.m;
    }
}

TEST(BandEdges, CoincidingNeighboursGiveNoWidth) {
    // One distance of 0 makes the product 0, so the band has no width at all.
    EXPECT_EQ(BandHalfWidth(500, 500, 900), 0.0f);
    EXPECT_EQ(BandHalfWidth(100, 500, 500), 0.0f);
    EXPECT_EQ(BandHalfWidth(500, 500, 500), 0.0f); // 0 / 0 made defined
}

TEST(Composite, TwoBandsAreLowPassPlusHighPassAtTheThirdPoint) {
    // Listed out of order, with a disabled band in between. If the 300 Hz band still counted as a
    // neighbour, the low-pass edge would be 166.67 Hz instead of ThirdPoint(100, 1000) = 400 Hz.
    const std::vector<EqBand> bands = {{1000.0, 0.5, true}, {100.0, 2.0, true}, {300.0, 9.0, false}};
    TapArray lp, hp, composite;
    DesignLowPass(lp, 41, TSLWindowType::wtBlackman, 1.0, Rate, 400.0);
    DesignHighPass(hp, 41, TSLWindowType::wtBlackman, 1.0, Rate, 400.0);

    DesignComposite(bands, 41, TSLWindowType::wtBlackman, 1.0, Rate, composite);
    ASSERT_EQ(composite.size(), 41u);
    for (std::size_t i = 0; i < 41; ++i)
        EXPECT_EQ(composite[i], 2.0 * lp[i] + 0.5 * hp[i]) << i;

    // At 300 Hz the high-pass cut-off (400 Hz) lies above the sample rate: it is left out.
    TapArray lp300;
    DesignLowPass(lp300, 41, TSLWindowType::wtBlackman, 1.0, 300, 400.0);
    DesignComposite(bands, 41, TSLWindowType::wtBlackman, 1.0, 300, composite);
    for (std::size_t i = 0; i < 41; ++i)
        EXPECT_EQ(composite[i], 2.0 * lp300[i]) << i;
}

TEST(Composite, TenBandsWithEveryCoefficientOneAreNearlyAUnitImpulse) {
    TapArray composite;
    DesignComposite(TenBands(), 41, TSLWindowType::wtBlackman, 1.0, Rate, composite);
    ASSERT_EQ(composite.size(), 41u);
    EXPECT_NEAR(composite[20], 0.998, 0.0005);
    // The window is 0 at both ends, and sums of zeros stay exactly 0.
    EXPECT_EQ(composite[0], 0.0);
    EXPECT_EQ(composite[40], 0.0);
    EXPECT_NEAR(Sum(composite), 1.044, 0.0005);
    EXPECT_NEAR(AlternatingSum(composite), 1.000, 0.0005);
    ExpectSymmetric(composite);
}

TEST(Composite, ListOrderOfDistinctBandsDoesNotMatter) {
    std::vector<EqBand> bands = TenBands();
    // Distinct coefficients from 0.1 to 1.0 make a band paired with the wrong coefficient visible.
    for (std::size_t i = 0; i < bands.size(); ++i)
        bands[i].Coeficient = 0.1 * static_cast<double>(i + 1);
    TapArray sorted, shuffled;
    DesignComposite(bands, 41, TSLWindowType::wtHamming, 1.0, Rate, sorted);
    std::reverse(bands.begin(), bands.end());
    std::swap(bands[2], bands[7]);
    DesignComposite(bands, 41, TSLWindowType::wtHamming, 1.0, Rate, shuffled);
    // Exact equality also fixes the order of summation: adding the bands in list order could
    // change the last bits.
    EXPECT_EQ(sorted, shuffled);
}

TEST(Composite, ZeroCoefficientsRemoveBandsExactly) {
    // Only the 1000 Hz band left: the composite is exactly its band-pass (714.29 .. 1285.71 Hz).
    std::vector<EqBand> bands = TenBands();
    for (EqBand& b : bands)
        b.Coeficient = b.Frequency == 1000.0 ? 1.0 : 0.0;
    TapArray composite, bp;
    DesignComposite(bands, 41, TSLWindowType::wtBlackman, 1.0, Rate, composite);
    // A coefficient of 0 silences a band but keeps it as a neighbour, so the 1000 Hz band still
    // gets its width from 600 and 2000 Hz.
    const double w = BandHalfWidth(600.0f, 1000.0f, 2000.0f);
    DesignBandPass(bp, 41, TSLWindowType::wtBlackman, 1.0, Rate, 1000.0 - w, 1000.0 + w);
    EXPECT_EQ(composite, bp);
}

TEST(Composite, MiddleBandsWithoutWidthContributeNothing) {
    // Sorted: 100, 500, 500, 500, 5000. The first and last 500 Hz bands have one coinciding
    // neighbour, the middle one has two; none of them adds anything, whatever its coefficient.
    const std::vector<EqBand> bands = {
        {500.0, 3.0, true}, {100.0, 1.0, true}, {500.0, 5.0, true}, {5000.0, 1.0, true}, {500.0, 7.0, true}};
    TapArray composite, lp, hp;
    DesignComposite(bands, 41, TSLWindowType::wtBlackman, 1.0, Rate, composite);
    // The outer edges come from the nearest neighbours in sorted order: 100 + 400 / 3 = 233.33 Hz
    // here and 500 + 4500 / 3 = 2000 Hz for the high-pass.
    DesignLowPass(lp, 41, TSLWindowType::wtBlackman, 1.0, Rate, ThirdPoint(100.0f, 500.0f));
    DesignHighPass(hp, 41, TSLWindowType::wtBlackman, 1.0, Rate, ThirdPoint(500.0f, 5000.0f));
    for (std::size_t i = 0; i < 41; ++i) {
        ASSERT_TRUE(std::isfinite(composite[i])) << i;
        EXPECT_EQ(composite[i], lp[i] + hp[i]) << i;
    }
}

TEST(Composite, FewerThanTwoEnabledBandsGiveAUnitImpulse) {
    // Starts filled with 5 so that leftover contents would show up in the comparison.
    TapArray composite(41, 5.0);
    // Only one band is enabled, and its coefficient 3 is not applied: the centre tap stays 1.
    const std::vector<EqBand> one = {{1000.0, 3.0, true}, {2000.0, 3.0, false}};
    DesignComposite(one, 41, TSLWindowType::wtBlackman, 1.0, Rate, composite);
    TapArray impulse(41, 0.0);
    impulse[20] = 1.0;
    EXPECT_EQ(composite, impulse);
    DesignComposite({}, 41, TSLWindowType::wtBlackman, 1.0, Rate, composite);
    EXPECT_EQ(composite, impulse);
}

} // namespace
} // namespace kelvaton::test
