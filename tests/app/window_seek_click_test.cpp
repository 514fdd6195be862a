// A click on the position bar, heard at the private sound server: the song goes on from the point
// clicked.

#include "PersonFixture.h"

#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>
#include <numbers>

namespace kelvaton::test {
namespace {

class SeekClickTest : public PersonTest {};

// A song whose left channel tells where it is: a 1 kHz tone rising from nothing at the start to half
// of full scale at the end, beside a steady one at half of full scale on the right. Their ratio,
// heard, is the fraction of the song that plays.
void WritePositionTone(const std::filesystem::path& path, double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * Rate);
    WriteWav(path, Rate, 2, 16, frames, [frames](std::size_t frame, unsigned channel) {
        const double tone = 0.5 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(frame) / Rate);
        return channel == 0 ? tone * static_cast<double>(frame) / static_cast<double>(frames) : tone;
    });
}

// The point of a horizontal slider where a click puts its handle on value.
QPoint PointOfValue(QSlider* slider, int value) {
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.upsideDown = slider->invertedAppearance();
    opt.subControls = QStyle::SC_All;
    const QRect groove =
        slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, slider);
    const QRect handle =
        slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    const int span = groove.width() - handle.width();
    const int x = groove.x() + QStyle::sliderPositionFromValue(opt.minimum, opt.maximum, value, span) +
                  handle.width() / 2;
    return {x, slider->height() / 2};
}

TEST_F(SeekClickTest, AClickOnThePositionBarIsHeardWhereItWasClicked) {
    WritePositionTone(Folder / "ramp.wav", 20);
    AddFile("ramp.wav");
    Play(0);
    ASSERT_TRUE(
        WaitUntil([&] { return Form->TrackTime->maximum() == 1000 && Form->TrackTime->value() > 0; }));
    MonitorRecorder& rec = MonitorRecorder::Shared();
    const std::size_t from = rec.FrameCount();
    // One click is one seek: a second one would flush the device again and cost sound.
    const std::uint64_t flushes = Form->ALDSAudioOut1->DeviceFlushes();
    QTest::mouseClick(Form->TrackTime, Qt::LeftButton, Qt::NoModifier, PointOfValue(Form->TrackTime, 750));
    EXPECT_EQ(Form->ALDSAudioOut1->DeviceFlushes(), flushes + 1);
    const double stop = static_cast<double>(Form->Player->GetStopPosition());
    EXPECT_NEAR(static_cast<double>(Form->Player->GetPosition()) / stop, 0.75, 0.01);

    // Heard: the first 50 ms windows whose ratio is past the song's first half, then the window
    // after that one (the first may hold the last of the sound before the jump).
    constexpr std::size_t Window = 2205;
    const auto ratioAt = [](const std::vector<std::int16_t>& all, std::size_t at) {
        const double right = ToneAmplitude(all, 1, 1000, Rate, at, at + Window);
        return right > 0.2 ? ToneAmplitude(all, 0, 1000, Rate, at, at + Window) / right : 0.0;
    };
    std::size_t jump = 0;
    ASSERT_TRUE(rec.WaitFor([&](const std::vector<std::int16_t>& all) {
        for (std::size_t at = std::max(from, jump); at + 2 * Window <= all.size() / 2; at += Window) {
            if (ratioAt(all, at) > 0.5) {
                jump = at;
                return true;
            }
            jump = at;
        }
        return false;
    })) << "the jump was never heard";
    rec.WaitFrames(jump + 3 * Window);
    const std::vector<std::int16_t> all = rec.Since(0);
    EXPECT_NEAR(ratioAt(all, jump + Window), 0.75, 0.01);
}

} // namespace
} // namespace kelvaton::test
