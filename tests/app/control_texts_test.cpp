// Texts and numbers of the window's labels.

#include "app/ControlTexts.h"

#include <gtest/gtest.h>

namespace kelvaton::test {
namespace {

TEST(MsToTimeText, Formats) {
    // From one hour on the hundredths disappear and the minutes are not padded: 3907450 ms is 1 h
    // 5 min 7.45 s, shown as "1:5:07". Below that, 59999 is cut to 59.99, not rounded up.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "0:00.00"},
        {59999, "0:59.99"},
        {3599999, "59:59.99"},
        {3600000, "1:0:00"},
        {3907450, "1:5:07"},
        {187455, "3:07.45"},
        {-1, ""},
        {36000000, "10:0:00"},
        {5, "0:00.00"},
        {61010, "1:01.01"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(MsToTimeText(ms).toStdString(), text) << ms;
}

TEST(BandLabel, RoundsTheExactProductHalfToEven) {
    // A quarter of -2, -6 and -10 would be ties at 0.5, 1.5 and 2.5, yet 1, 1 and 3 are expected:
    // the coefficient's product decides, not the plain quotient.
    const std::pair<int, const char*> cases[] = {
        {-400, "100"}, {-100, "25"}, {0, "0"},   {-2, "1"},  {-6, "1"},
        {-10, "3"},    {-50, "12"},  {-14, "4"}, {-18, "4"},
    };
    for (const auto& [position, text] : cases)
        EXPECT_EQ(BandLabel(SliderCoefficient(position)).toStdString(), text) << position;
}

TEST(MasterLabel, IsTheNegatedPositionForEveryPosition) {
    for (int p = -100; p <= 0; ++p)
        EXPECT_EQ(MasterLabel(SliderCoefficient(p)).toStdString(), std::to_string(-p) + "%") << p;
}

TEST(VolumeLabel, TruncatesTowardZero) {
    const std::pair<int, const char*> cases[] = {
        {-255, "99%"}, {-128, "49%"}, {-2, "0%"}, {-1, "0%"}, {0, "0%"}};
    for (const auto& [position, text] : cases)
        EXPECT_EQ(VolumeLabel(position).toStdString(), text) << position;
}

TEST(DeviceVolumeMapping, PositionsAndVolumes) {
    // One position is 255 volume units. 65535 / 255 is 257, held at 255, so full volume comes back
    // as 65025, while 51000 survives the round trip.
    EXPECT_EQ(VolumeToPosition(65535), -255);
    EXPECT_EQ(VolumeToPosition(51000), -200);
    EXPECT_EQ(VolumeToPosition(254), 0);
    EXPECT_EQ(PositionToVolume(-255), 65025);
    EXPECT_EQ(PositionToVolume(-200), 51000);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(120.0), 120);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
}

} // namespace
} // namespace kelvaton::test
