// A window nobody can see (minimized, hidden or fully covered by another window) paints nothing and
// keeps no repaint tick running; shown again it paints the newest data at once.

#include "WindowFixture.h"
#include "app/LevelGauge.h"
#include "app/RepaintClock.h"
#include "app/TSLScope.h"
#include "app/WindowExposure.h"
#include "audio/ALNotifications.h"
#include "audio/FormatRecord.h"
#include "meters/ALAudioToReal.h"

#include "PaintCounter.h"
#include "platform/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QSlider>

#include <xcb/xcb.h>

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

// What the X server tells a client that asked for visibility reports, delivered the way Qt hands
// its events to native event filters: the window is now fully covered, or (partly) uncovered.
void ReportVisibility(QWidget& window, std::uint8_t state) {
    xcb_visibility_notify_event_t event{};
    event.response_type = XCB_VISIBILITY_NOTIFY;
    event.window = static_cast<xcb_window_t>(window.windowHandle()->winId());
    event.state = state;
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event, &result);
}
void Cover(QWidget& window) {
    ReportVisibility(window, XCB_VISIBILITY_FULLY_OBSCURED);
}
void Uncover(QWidget& window) {
    ReportVisibility(window, XCB_VISIBILITY_PARTIALLY_OBSCURED);
}

struct HideCase {
    const char* Name;
    std::function<void(QWidget&)> Hide, ShowAgain;
};

// A scope fed by the stream's audio-to-real stage, a level bar and a label in one window: while the
// window is minimized, hidden or covered nothing of it is painted and the repaint tick's timer is
// stopped, whatever arrives; shown again, each is painted once, with the newest data.
TEST(WindowExposure, HiddenWindowPaintsNothingAndShowsTheNewestDataAgain) {
    const HideCase cases[] = {
        {"minimized", [](QWidget& w) { w.showMinimized(); }, [](QWidget& w) { w.showNormal(); }},
        {"hidden", [](QWidget& w) { w.hide(); }, [](QWidget& w) { w.show(); }},
        {"covered", Cover, Uncover},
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
        auto* label = new QLabel("0:00.00", &window);
        label->setGeometry(130, 10, 60, 16);
        new WindowExposure(window); // owned by the window
        TALAudioToReal converter;
        Source source;
        converter.OutputPin(0).Connect(scope->InputPin());
        source.Out.Connect(converter.InputPin());
        PaintCounter scopePaints, gaugePaints, labelPaints;
        scope->installEventFilter(&scopePaints);
        gauge->installEventFilter(&gaugePaints);
        label->installEventFilter(&labelPaints);

        source.Out.Notify(MakeNotify<TOWStartWaveOperation>(stereo, 0, 44100.0));
        source.Out.SendBlock(Block(stereo, 100));
        gauge->setValue(40);
        window.show();
        ASSERT_TRUE(WaitUntil([&] {
            return clock.WindowShown() && scopePaints.Paints > 0 && gaugePaints.Paints > 0 &&
                   labelPaints.Paints > 0;
        }));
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
        const int labelHidden = labelPaints.Paints;
        for (const std::int16_t level : {200, 250, 300}) {
            source.Out.SendBlock(Block(stereo, level));
            gauge->setValue(level / 4);
            label->setText(QString("0:0%1.00").arg(level / 50));
            RunFor(2 * LevelGauge::RepaintPeriodMs);
        }
        gauge->setValue(70);
        RunFor(2 * LevelGauge::RepaintPeriodMs);
        EXPECT_EQ(scopePaints.Paints, scopeHidden);
        EXPECT_EQ(gaugePaints.Paints, gaugeHidden);
        EXPECT_EQ(labelPaints.Paints, labelHidden);
        EXPECT_FALSE(clock.WindowShown());

        c.ShowAgain(window);
        ASSERT_TRUE(WaitUntil([&] {
            return clock.WindowShown() && scopePaints.Paints > scopeHidden &&
                   gaugePaints.Paints > gaugeHidden && labelPaints.Paints > labelHidden;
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

class ExposedMainWindow : public WindowTest {
protected:
    void TearDown() override {
        if (Form)
            Form->Timer1->stop();
    }
    // Adds a row for a sine WAV of the given length.
    void AddSong(const std::string& name, double seconds) {
        const auto path = Folder / name;
        WriteSineWav(path, 44100, 2, 16, seconds, 1000, 0.5);
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, name, "Song");
        e.Path = path.string();
        Form->Playlist().Append(e);
    }
};

// The 200 ms timer goes on while nobody sees the window: at the end of a row the next one plays,
// after the last the first, and the time labels keep the present; only what they show waits, and
// the covered window paints none of them. Seen again, it paints them at once.
TEST_F(ExposedMainWindow, TheTimerPlaysOnWhileNobodySeesTheWindow) {
    const HideCase cases[] = {
        {"minimized", [](QWidget& w) { w.showMinimized(); }, [](QWidget& w) { w.showNormal(); }},
        {"covered", Cover, Uncover},
    };
    RepaintClock& clock = RepaintClock::Instance();
    for (const HideCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TForm1& form = Open();
        AddSong("a.wav", 0.3);
        AddSong("b.wav", 0.3);
        AddSong("c.wav", 0.3);
        form.show();
        ASSERT_TRUE(WaitUntil([&] { return clock.BasePeriod() == LevelGauge::RepaintPeriodMs; }));
        c.Hide(form);
        ASSERT_TRUE(WaitUntil([&] { return !clock.WindowShown(); }));
        PaintCounter paints;
        for (QWidget* w : std::initializer_list<QWidget*>{form.lblKezd, form.lblVeg, form.TrackTime})
            w->installEventFilter(&paints);

        form.ShowItem(1);
        form.Guard([&] { form.LwDblClick(); });
        ASSERT_EQ(form.PlayIndex(), 1);
        EXPECT_TRUE(WaitUntil([&] { return form.PlayIndex() == 2; }));
        EXPECT_TRUE(WaitUntil([&] { return form.PlayIndex() == 0; }));
        EXPECT_EQ(form.Player->FileName(), (Folder / "a.wav").string());
        EXPECT_FALSE(form.lblKezd->text().isEmpty());
        EXPECT_FALSE(clock.WindowShown());
        EXPECT_EQ(clock.BasePeriod(), TForm1::Timer1PeriodMs) << "the timer's pace, no painting's";
        EXPECT_EQ(paints.Paints, 0);

        c.ShowAgain(form);
        EXPECT_TRUE(WaitUntil([&] { return paints.Paints >= 3; })) << paints.Paints;
        EXPECT_TRUE(WaitUntil([&] { return clock.BasePeriod() == LevelGauge::RepaintPeriodMs; }));
        form.Timer1->stop();
    }
}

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
