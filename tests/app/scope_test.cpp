#include "app/TSLScope.h"
#include "audio/ALNotifications.h"
#include "audio/FormatRecord.h"
#include "audio/MainThreadNotifier.h"
#include "meters/ALAudioToReal.h"
#include "meters/ALSpectrum.h"

#include "CaseName.h"
#include "PaintCounter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPixmap>

#include <cmath>
#include <numbers>
#include <thread>

namespace kelvaton::test {
namespace {

using Packet = std::shared_ptr<const std::vector<double>>;

Packet MakePacket(std::vector<double> values) {
    return std::make_shared<const std::vector<double>>(std::move(values));
}

// Columns of the picture that hold at least one pixel of the given colour.
std::vector<int> ColumnsWith(const QImage& image, QColor colour) {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) == colour) {
                columns.push_back(x);
                break;
            }
    return columns;
}

int CountNotBlack(const QImage& image) {
    int n = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) != QColor(Qt::black))
                ++n;
    return n;
}

QImage Picture(TSLScope& scope) {
    return scope.grab().toImage();
}

class ScopeTest : public testing::Test {
protected:
    TSLScope Scope;
};

// The left spectrum scope: bars from the bottom on a fixed 0..3000 axis, a 128-value spectrum
// spread over the 1024-wide X range.
TEST_F(ScopeTest, SpectrumBarsLandInTheirColumns) {
    Scope.Apply(ScopeSettings::SLScope1());
    Scope.SetChannelMode(TSLScopeChannelMode::cmBar);
    ASSERT_EQ(Scope.size(), QSize(89, 31));
    Scope.ClearData(128);
    std::vector<double> spectrum(128, 0.0);
    spectrum[64] = 3000.0; // full height, in the middle
    spectrum[8] = 1500.0;  // half height
    Scope.SetData(MakePacket(spectrum));

    const QImage image = Picture(Scope);
    const QColor lime(0, 255, 0);
    const std::vector<int> columns = ColumnsWith(image, lime);
    ASSERT_FALSE(columns.empty());
    // Bin 64 starts half-way across; bin 8 one sixteenth of the way.
    EXPECT_NE(std::find(columns.begin(), columns.end(), 89 * 64 / 128), columns.end());
    EXPECT_NE(std::find(columns.begin(), columns.end(), 89 * 8 / 128), columns.end());
    EXPECT_LE(columns.size(), 4u);
    // The full bar reaches the top row, the half bar only the lower half.
    EXPECT_EQ(image.pixelColor(89 * 64 / 128, 0), lime);
    EXPECT_EQ(image.pixelColor(89 * 64 / 128, 30), lime);
    EXPECT_EQ(image.pixelColor(89 * 8 / 128, 5), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(89 * 8 / 128, 25), lime);
    EXPECT_EQ(image.pixelColor(0, 15), QColor(Qt::black));
}

TEST_F(ScopeTest, StartClearsTheData) {
    Scope.Apply(ScopeSettings::SLScope4());
    Scope.SetData(MakePacket(std::vector<double>(1024, 500.0)));
    EXPECT_GT(CountNotBlack(Picture(Scope)), 0);
    Scope.ClearData();
    EXPECT_EQ(Scope.Data(), nullptr);
    EXPECT_EQ(CountNotBlack(Picture(Scope)), 0);
}

struct ModeCase {
    const char* Name;
    TSLScopeChannelMode Mode;
    int MinColumns; // of 89, for a 1024-value sine
};

class ScopeModes : public testing::TestWithParam<ModeCase> {};

// An auto-scaled waveform in each mode: white only, across the width, using the full height.
TEST_P(ScopeModes, WaveformDrawsAcrossTheWidth) {
    TSLScope scope;
    scope.Apply(ScopeSettings::SLScope3());
    scope.SetChannelMode(GetParam().Mode);
    std::vector<double> wave(1024);
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = 20000.0 * std::sin(2.0 * std::numbers::pi * 4.0 * i / 1024.0);
    scope.ClearData(0);
    scope.SetData(MakePacket(wave));

    const QImage image = Picture(scope);
    const int drawn = CountNotBlack(image);
    EXPECT_EQ(static_cast<int>(ColumnsWith(image, Qt::white).size()) >= GetParam().MinColumns, true);
    int white = 0;
    bool top = false, bottom = false;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y) == QColor(Qt::white)) {
                ++white;
                top = top || y <= 1;
                bottom = bottom || y >= image.height() - 2;
            }
        }
    }
    EXPECT_EQ(white, drawn) << "only the channel colour is drawn on black";
    EXPECT_TRUE(top && bottom) << "auto-scaling uses the full height";
}

INSTANTIATE_TEST_SUITE_P(All, ScopeModes,
                         testing::Values(ModeCase{"Line", TSLScopeChannelMode::cmLine, 89},
                                         ModeCase{"Bar", TSLScopeChannelMode::cmBar, 89},
                                         ModeCase{"Point", TSLScopeChannelMode::cmPoint, 80}),
                         CaseName());

// A dense waveform is drawn column by column: a one-sample spike inside a column must still reach the
// top row, and a flat stretch stays one row thin.
TEST_F(ScopeTest, DenseLineKeepsEveryColumnsExtremes) {
    Scope.Apply(ScopeSettings::SLScope4());
    std::vector<double> wave(1024, 0.0);
    wave[0] = -1000.0;  // the bottom of the auto-scaled range
    wave[600] = 1000.0; // one sample: column 600 * 89 / 1024 = 52
    Scope.ClearData(0);
    Scope.SetData(MakePacket(wave));
    const QImage image = Picture(Scope);
    const int spike = 600 * 89 / 1024;
    EXPECT_EQ(image.pixelColor(spike, 0), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(spike + 2, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(0, 30), QColor(Qt::white));
    int flatRows = 0; // column 30 holds only zeros: one row, at the middle
    for (int y = 0; y < image.height(); ++y)
        flatRows += image.pixelColor(30, y) == QColor(Qt::white) ? 1 : 0;
    EXPECT_EQ(flatRows, 1);
}

// Bars of a signed waveform grow from the zero line, not from the bottom edge.
TEST_F(ScopeTest, ZeroShadeGrowsBarsFromTheZeroLine) {
    ScopeSettings settings = ScopeSettings::SLScope2();
    settings.ChannelMode = TSLScopeChannelMode::cmBar;
    settings.AutoScale = false;
    settings.YMin = -100.0;
    settings.YMax = 100.0;
    Scope.Apply(settings);
    Scope.ClearData(2);
    Scope.SetData(MakePacket({-100.0, 100.0}));
    const QImage image = Picture(Scope);
    const QColor lime(0, 255, 0);
    EXPECT_EQ(image.pixelColor(10, 29), lime); // negative bar below the middle
    EXPECT_EQ(image.pixelColor(10, 2), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(60, 2), lime); // positive bar above it
    EXPECT_EQ(image.pixelColor(60, 29), QColor(Qt::black));
}

// A new packet repaints the scope's own rectangle only: the window around it is not painted again.
TEST(ScopeRepaint, ANewPacketRepaintsOnlyTheScope) {
    QWidget window;
    window.resize(200, 100);
    auto* scope = new TSLScope(&window);
    scope->Apply(ScopeSettings::SLScope4());
    scope->move(10, 10);
    PaintCounter windowPaints, scopePaints;
    window.installEventFilter(&windowPaints);
    scope->installEventFilter(&scopePaints);
    window.show();
    QElapsedTimer clock;
    clock.start();
    while (scopePaints.Paints == 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_GT(windowPaints.Paints, 0) << "shown";
    const int windowBefore = windowPaints.Paints;
    const int scopeBefore = scopePaints.Paints;
    for (int i = 1; i <= 3; ++i) {
        scope->SetData(MakePacket(std::vector<double>(1024, 100.0 * i)));
        clock.restart();
        while (scopePaints.Paints < scopeBefore + i && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    EXPECT_EQ(scopePaints.Paints, scopeBefore + 3);
    EXPECT_EQ(windowPaints.Paints, windowBefore);
}

// Data arriving from another thread are repainted by the main thread's refresh timer.
TEST_F(ScopeTest, RepaintsPacketsFromAStreamThread) {
    PaintCounter counter;
    Scope.Apply(ScopeSettings::SLScope4());
    Scope.installEventFilter(&counter);
    Scope.show();
    QCoreApplication::processEvents();
    const int before = counter.Paints;

    std::thread stream([this] {
        Scope.ClearData(0);
        for (int i = 0; i < 200; ++i)
            Scope.SetData(MakePacket(std::vector<double>(1024, static_cast<double>(i))));
    });
    stream.join();
    // No explicit repaint: the refresh timer must notice the new packet and schedule one.
    QElapsedTimer clock;
    clock.start();
    while (counter.Paints == before && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GT(counter.Paints, before);
    ASSERT_NE(Scope.Data(), nullptr);
    EXPECT_EQ(Scope.Data()->front(), 199.0);

    // Once painted, an unchanged packet is not repainted again and again.
    clock.restart();
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const int settled = counter.Paints;
    clock.restart();
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(counter.Paints, settled);
}

// ---- Fed through its input pin ----

// An audio source the tests drive by hand.
class Source : public TALStage {
public:
    TALOWAudioSourcePin Out{*this};
    ~Source() override { DisconnectAll(); }
};

TALAudioBuffer Block(const FormatRecord& format, std::uint32_t frames, std::int16_t left,
                     std::int16_t right) {
    TALAudioBuffer block(format, frames);
    auto* p = reinterpret_cast<std::int16_t*>(block.WritePointer());
    for (std::uint32_t f = 0; f < frames; ++f) {
        p[2 * f] = left;
        p[2 * f + 1] = right;
    }
    return block;
}

// The waveform scopes behind an audio-to-real converter: each block replaces the data; a new stream's
// start clears it, and a mono stream leaves the right scope empty.
TEST(ScopeInput, ShowsTheLatestWaveformAndClearsOnStart) {
    TSLScope leftScope, rightScope;
    leftScope.Apply(ScopeSettings::SLScope4());
    rightScope.Apply(ScopeSettings::SLScope3());
    TALAudioToReal converter;
    Source source;
    converter.OutputPin(0).Connect(leftScope.InputPin());
    converter.OutputPin(1).Connect(rightScope.InputPin());
    source.Out.Connect(converter.InputPin());

    const FormatRecord stereo = MakeFormatRecord(44100, 3, 2, 16);
    source.Out.Notify(MakeNotify<TOWStartWaveOperation>(stereo, 0, 44100.0));
    source.Out.SendBlock(Block(stereo, 1024, 100, -200));
    source.Out.SendBlock(Block(stereo, 1024, 300, -400));
    ASSERT_NE(rightScope.Data(), nullptr);
    EXPECT_EQ(*leftScope.Data(), std::vector<double>(1024, 300.0));
    EXPECT_EQ(*rightScope.Data(), std::vector<double>(1024, -400.0));
    EXPECT_GT(CountNotBlack(Picture(rightScope)), 0);
    source.Out.SendStop();
    EXPECT_NE(leftScope.Data(), nullptr) << "a stop keeps the last picture";

    const FormatRecord mono = MakeFormatRecord(44100, 1, 1, 16);
    source.Out.Notify(MakeNotify<TOWStartWaveOperation>(mono, 0, 44100.0));
    EXPECT_EQ(leftScope.Data(), nullptr);
    TALAudioBuffer monoBlock(mono, 512);
    std::fill_n(reinterpret_cast<std::int16_t*>(monoBlock.WritePointer()), 512, std::int16_t{7});
    source.Out.SendBlock(monoBlock);
    EXPECT_EQ(*leftScope.Data(), std::vector<double>(512, 7.0));
    EXPECT_EQ(rightScope.Data(), nullptr);
    EXPECT_EQ(CountNotBlack(Picture(rightScope)), 0);
    source.Out.DisconnectAll();
}

// The spectrum scopes: 128-value spectra spread over the whole width.
TEST(ScopeInput, SpectrumFillsTheWidth) {
    ManualPoster poster;
    TSLScope scope;
    scope.Apply(ScopeSettings::SLScope1());
    scope.SetChannelMode(TSLScopeChannelMode::cmBar);
    TALSpectrum spectrum(poster);
    Source source;
    spectrum.OutputPin(0).Connect(scope.InputPin());
    source.Out.Connect(spectrum.InputPin());
    const FormatRecord stereo = MakeFormatRecord(44100, 3, 2, 16);
    source.Out.Notify(MakeNotify<TOWStartWaveOperation>(stereo, 0, 44100.0));
    // A sine of amplitude 6000 on bin 100 of 128: one bar of 3000, seven eighths across.
    TALAudioBuffer block(stereo, 256);
    auto* p = reinterpret_cast<std::int16_t*>(block.WritePointer());
    for (int i = 0; i < 256; ++i)
        p[2 * i] = p[2 * i + 1] = static_cast<std::int16_t>(
            std::lround(6000.0 * std::sin(2.0 * std::numbers::pi * 100.0 * i / 256.0)));
    source.Out.SendBlock(block);
    ASSERT_NE(scope.Data(), nullptr);
    ASSERT_EQ(scope.Data()->size(), 128u);
    const std::vector<int> columns = ColumnsWith(Picture(scope), QColor(0, 255, 0));
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns.front(), 89 * 100 / 128);
    source.Out.DisconnectAll();
}

// A scope can go away while its source stays.
TEST(ScopeInput, DestroyingAScopeDisconnectsIt) {
    TALAudioToReal converter;
    Source source;
    source.Out.Connect(converter.InputPin());
    const FormatRecord stereo = MakeFormatRecord(44100, 3, 2, 16);
    {
        TSLScope scope;
        converter.OutputPin(0).Connect(scope.InputPin());
        source.Out.Notify(MakeNotify<TOWStartWaveOperation>(stereo, 0, 44100.0));
    }
    EXPECT_FALSE(converter.OutputPin(0).IsConnected());
    EXPECT_TRUE(source.Out.SendBlock(Block(stereo, 16, 1, 2)));
    source.Out.DisconnectAll();
}

// ---- The picture, pixel by pixel ----

// Five values a column on an 8-pixel scope, all 0 but a spike of 4 in the third column and a 2 at the
// very end.
std::vector<double> DenseLine() {
    std::vector<double> values(40, 0.0);
    values[12] = 4.0;
    values[39] = 2.0;
    return values;
}

struct PixelCase {
    const char* Name;
    TSLScopeChannelMode Mode;
    ScopeShadeMode Shade;
    bool AutoScale; // otherwise the axis is 0 .. 100
    std::size_t PacketLength;
    std::vector<double> Values;
    std::vector<const char*> Rows; // '#' the channel's colour, '.' black
};

// Small scopes with a few values each, drawn as the chart control draws them: bars fill whole
// pixel rows from their base, a line through more values than four a column shows each column's
// extremes, points and thin lines light the pixels they cross.
TEST(ScopePixels, EachModeDrawsExactlyThesePixels) {
    const std::vector<PixelCase> cases = {
        {"bars from the bottom on a fixed axis: two columns a value, half heights rounded",
         TSLScopeChannelMode::cmBar,
         ScopeShadeMode::csmBottom,
         false,
         4,
         {100, 50, 0, 25},
         {"##......", "##......", "##......", "####....", "####..##"}},
        {"bars from the zero line, auto-scaled",
         TSLScopeChannelMode::cmBar,
         ScopeShadeMode::csmZero,
         true,
         4,
         {-2, 2, -1, 1},
         {"..##....", "..##..##", "..##..##", "##..##..", "##......"}},
        {"points, auto-scaled to include 0",
         TSLScopeChannelMode::cmPoint,
         ScopeShadeMode::csmZero,
         true,
         4,
         {0, 4, 2, 4},
         {"..#...#.", "........", "....#...", "........", "#......."}},
        {"a dense line: each column spans its extremes and the step into it",
         TSLScopeChannelMode::cmLine,
         ScopeShadeMode::csmZero,
         true,
         40,
         DenseLine(),
         {"..#.....", "..#.....", "..#....#", "..#....#", "########"}},
        {"a flat line, ending at its last value",
         TSLScopeChannelMode::cmLine,
         ScopeShadeMode::csmZero,
         false,
         4,
         {50, 50, 50, 50},
         {"........", "........", "#######.", "........", "........"}},
        {"a line rising gently: one pixel a column",
         TSLScopeChannelMode::cmLine,
         ScopeShadeMode::csmZero,
         false,
         2,
         {10, 90},
         {"...##...", "..#.....", ".#......", "#.......", "........"}},
        {"a steep V: one pixel a row, the vertex lit",
         TSLScopeChannelMode::cmLine,
         ScopeShadeMode::csmZero,
         false,
         3,
         {100, 0, 100},
         {"#....#..", ".#..#...", ".#.#....", "..##....", "..#....."}},
        {"a zigzag, auto-scaled",
         TSLScopeChannelMode::cmLine,
         ScopeShadeMode::csmZero,
         true,
         5,
         {3, -1, 2, 0, 3},
         {"#.....#.", "#.##.#..", ".##.##..", ".#..#...", ".#......"}},
    };
    for (const PixelCase& c : cases) {
        ScopeSettings settings = ScopeSettings::SLScope3();
        settings.Geometry = QRect(0, 0, 8, 5);
        settings.ChannelMode = c.Mode;
        settings.ShadeMode = c.Shade;
        settings.AutoScale = c.AutoScale;
        settings.YMin = 0.0;
        settings.YMax = 100.0;
        TSLScope scope;
        scope.Apply(settings);
        scope.ClearData(c.PacketLength);
        scope.SetData(MakePacket(c.Values));
        const QImage image = Picture(scope);
        std::vector<std::string> rows;
        for (int y = 0; y < image.height(); ++y) {
            std::string row;
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                row += pixel == QColor(Qt::white) ? '#' : pixel == QColor(Qt::black) ? '.' : '?';
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rows, std::vector<std::string>(c.Rows.begin(), c.Rows.end())) << c.Name;
    }
}

} // namespace
} // namespace kelvaton::test
