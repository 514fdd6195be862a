// A window nobody can see paints nothing and keeps no repaint tick running; shown again it paints
// the newest data at once.

#include "WindowFixture.h"
#include "app/LevelGauge.h"
#include "app/RepaintClock.h"
#include "app/TSLScope.h"
#include "app/WindowExposure.h"
#include "audio/ALNotifications.h"
#include "audio/FormatRecord.h"
#include "meters/ALAudioToReal.h"

#include "PaintCounter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <functional>

namespace kelvaton::test {
namespace {

// Runs the event loop for ms milliseconds: long enough for several repaint ticks.
void RunFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// An audio source the test drives by hand.
class Source : public TALStage {
public:
    TALOWAudioSourcePin Out{*this};
    ~Source() override { DisconnectAll(); }
};

TALAudioBuffer Block(const FormatRecord& format, std::int16_t level) {
    TALAudioBuffer block(format, 1024);
    auto* p = reinterpret_cast<std::int16_t*>(block.WritePointer());
    std::fill_n(p, 2 * 1024, level);
    return block;
}

// A waveform scope on a fixed axis, so blocks of different levels draw different pictures.
ScopeSettings FixedWaveform() {
    ScopeSettings s = ScopeSettings::SLScope4();
    s.Geometry = QRect(10, 10, 89, 31);
    s.AutoScale = false;
    s.YMin = -1000.0;
    s.YMax = 1000.0;
    return s;
}

// What a scope with these settings shows for a packet of 1024 values of level.
QImage ScopePicture(double level) {
    TSLScope scope;
    scope.Apply(FixedWaveform());
    scope.SetData(std::make_shared<const std::vector<double>>(1024, level));
    return scope.grab().toImage();
}

struct HideCase {
    const char* Name;
    std::function<void(QWidget&)> Hide, ShowAgain;
};

// A scope fed by the stream's audio-to-real stage and a level bar in one window: while the window is
// minimized or hidden nothing of it is painted and the repaint tick's timer is stopped, whatever
// arrives; shown again, each is painted once, with the newest data.
TEST(WindowExposure, HiddenWindowPaintsNothingAndShowsTheNewestDataAgain) {
    const HideCase cases[] = {
        {"minimized", [](QWidget& w) { w.showMinimized(); }, [](QWidget& w) { w.showNormal(); }},
        {"hidden", [](QWidget& w) { w.hide(); }, [](QWidget& w) { w.show(); }},
    };
    const FormatRecord stereo = MakeFormatRecord(44100, 3, 2, 16);
    const QImage newest = ScopePicture(300.0);
    ASSERT_NE(newest, ScopePicture(100.0));
    for (const HideCase& c : cases) {
        SCOPED_TRACE(c.Name);
        RepaintClock& clock = RepaintClock::Instance();
        QWidget window;
        window.resize(200, 100);
        auto* scope = new TSLScope(&window);
        scope->Apply(FixedWaveform());
        auto* gauge = new LevelGauge(&window);
        gauge->setGeometry(120, 10, 6, 66);
        new WindowExposure(window); // owned by the window
        TALAudioToReal converter;
        Source source;
        converter.OutputPin(0).Connect(scope->InputPin());
        source.Out.Connect(converter.InputPin());
        PaintCounter scopePaints, gaugePaints;
        scope->installEventFilter(&scopePaints);
        gauge->installEventFilter(&gaugePaints);

        source.Out.Notify(MakeNotify<TOWStartWaveOperation>(stereo, 0, 44100.0));
        source.Out.SendBlock(Block(stereo, 100));
        gauge->setValue(40);
        window.show();
        ASSERT_TRUE(WaitUntil(
            [&] { return clock.WindowShown() && scopePaints.Paints > 0 && gaugePaints.Paints > 0; }));
        EXPECT_EQ(clock.BasePeriod(), LevelGauge::RepaintPeriodMs);
        RunFor(4 * LevelGauge::RepaintPeriodMs);
        const int scopeShown = scopePaints.Paints;
        const int gaugeShown = gaugePaints.Paints;
        source.Out.SendBlock(Block(stereo, 100)); // the same picture again: a new packet, painted once
        gauge->setValue(40);                      // the same value: not painted
        ASSERT_TRUE(WaitUntil([&] { return scopePaints.Paints > scopeShown; }));
        RunFor(4 * LevelGauge::RepaintPeriodMs);
        EXPECT_EQ(scopePaints.Paints, scopeShown + 1);
        EXPECT_EQ(gaugePaints.Paints, gaugeShown);

        c.Hide(window);
        ASSERT_TRUE(WaitUntil([&] { return !clock.WindowShown(); }));
        EXPECT_EQ(clock.BasePeriod(), 0) << "no tick while nobody can see the window";
        const int scopeHidden = scopePaints.Paints;
        const int gaugeHidden = gaugePaints.Paints;
        for (const std::int16_t level : {200, 250, 300}) {
            source.Out.SendBlock(Block(stereo, level));
            gauge->setValue(level / 4);
            RunFor(2 * LevelGauge::RepaintPeriodMs);
        }
        gauge->setValue(70);
        RunFor(2 * LevelGauge::RepaintPeriodMs);
        EXPECT_EQ(scopePaints.Paints, scopeHidden);
        EXPECT_EQ(gaugePaints.Paints, gaugeHidden);

        c.ShowAgain(window);
        ASSERT_TRUE(WaitUntil([&] {
            return clock.WindowShown() && scopePaints.Paints > scopeHidden &&
                   gaugePaints.Paints > gaugeHidden;
        }));
        RunFor(4 * LevelGauge::RepaintPeriodMs);
        EXPECT_EQ(scopePaints.Paints, scopeHidden + 1);
        EXPECT_EQ(gaugePaints.Paints, gaugeHidden + 1);
        EXPECT_EQ(clock.BasePeriod(), LevelGauge::RepaintPeriodMs);
        EXPECT_EQ(scope->grab().toImage(), newest) << "the last block";
        const QImage bar = gauge->grab().toImage();
        EXPECT_EQ(bar.pixelColor(3, 30), gauge->palette().color(QPalette::Highlight)) << "the last level, 70";
        source.Out.DisconnectAll();
    }
    EXPECT_TRUE(RepaintClock::Instance().WindowShown()) << "a watch that goes leaves the clock running";
}

class ExposedMainWindow : public WindowTest {};

// The main window: minimized, its tick is left with the player's reports alone, at the 200 ms
// timer's pace instead of the level bars' 50 ms; restored, the bars and scopes tick again.
TEST_F(ExposedMainWindow, MinimizedWindowTicksOnlyForThePlayer) {
    TForm1& form = Open();
    RepaintClock& clock = RepaintClock::Instance();
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return clock.BasePeriod() == LevelGauge::RepaintPeriodMs; }));
    form.showMinimized();
    EXPECT_TRUE(WaitUntil([&] { return clock.BasePeriod() == 200; }, std::chrono::seconds(5)))
        << "ticking every " << clock.BasePeriod() << " ms";
    form.showNormal();
    EXPECT_TRUE(WaitUntil([&] { return clock.BasePeriod() == LevelGauge::RepaintPeriodMs; }));
}

} // namespace
} // namespace kelvaton::test
