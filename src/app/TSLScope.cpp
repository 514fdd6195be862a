#include "app/TSLScope.h"

#include "app/RepaintClock.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kelvaton {

namespace {

ScopeSettings Scope(QRect geometry, const char* title, const char* channel, QColor colour,
                    TSLScopeChannelMode mode, ScopeShadeMode shade, bool autoScale, int refresh) {
    ScopeSettings s;
    s.Geometry = geometry;
    s.Title = QString::fromLatin1(title);
    s.ChannelName = QString::fromLatin1(channel);
    s.ChannelColor = colour;
    s.ChannelMode = mode;
    s.ShadeMode = shade;
    s.AutoScale = autoScale;
    s.RefreshInterval = refresh;
    return s;
}

const QColor Lime(0, 255, 0);

} // namespace

ScopeSettings ScopeSettings::SLScope1() {
    return Scope(QRect(280, 202, 89, 31), "Left", "Channel0", Lime, TSLScopeChannelMode::cmBar,
                 ScopeShadeMode::csmBottom, false, 100);
}

ScopeSettings ScopeSettings::SLScope2() {
    return Scope(QRect(376, 202, 89, 31), "Right", "Channel1", Lime, TSLScopeChannelMode::cmPoint,
                 ScopeShadeMode::csmZero, true, 100);
}

ScopeSettings ScopeSettings::SLScope3() {
    return Scope(QRect(376, 236, 89, 31), "Left", "Channel0", Qt::white, TSLScopeChannelMode::cmLine,
                 ScopeShadeMode::csmZero, true, 50);
}

ScopeSettings ScopeSettings::SLScope4() {
    return Scope(QRect(280, 236, 89, 31), "Right", "Channel1", Qt::white, TSLScopeChannelMode::cmLine,
                 ScopeShadeMode::csmZero, true, 50);
}

class TSLScope::ScopeInput : public TALStage {
public:
    explicit ScopeInput(TSLScope& scope)
        : Pin(*this, [&scope](const TALStageLock&, const NotifyPtr& n) { Receive(scope, n); }) {}
    ~ScopeInput() override { DisconnectAll(); }

    RealArraySinkPin Pin;

private:
    static void Receive(TSLScope& scope, const NotifyPtr& n) {
        if (const auto* start = n->As<TOWStartOperation>())
            scope.ClearData(start->BlockLength());
        else if (const auto* array = n->As<SuppliedRealBufferOperation>())
            scope.SetData(array->Values());
    }
};

TSLScope::TSLScope(QWidget* parent) : QWidget(parent), Input(std::make_unique<ScopeInput>(*this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // Nothing to refresh while the window cannot be seen; the data keep arriving and are shown at once
    // when it can.
    ClockKey = RepaintClock::Instance().Subscribe(
        Current.RefreshInterval, [this] { Refresh(); }, 0);
}

TSLScope::~TSLScope() {
    Input.reset();
    RepaintClock::Instance().Unsubscribe(ClockKey);
}

RealArraySinkPin& TSLScope::InputPin() {
    return Input->Pin;
}

void TSLScope::Apply(const ScopeSettings& settings) {
    Current = settings;
    if (!settings.Geometry.isNull())
        setGeometry(settings.Geometry);
    RepaintClock::Instance().Change(ClockKey, Current.RefreshInterval);
    ImageStale = true;
    update();
}

void TSLScope::SetChannelMode(TSLScopeChannelMode mode) {
    Current.ChannelMode = mode;
    ImageStale = true;
    update();
}

void TSLScope::SetRefreshInterval(int ms) {
    Current.RefreshInterval = ms;
    RepaintClock::Instance().Change(ClockKey, ms);
}

void TSLScope::ClearData(std::size_t packetLength) {
    std::shared_ptr<const std::vector<double>> old;
    std::lock_guard lock(DataMutex);
    old.swap(Packet);
    PacketLength = packetLength;
    ++Generation;
    // old is released after the lock: destroyed in reverse order of declaration.
}

void TSLScope::SetData(std::shared_ptr<const std::vector<double>> packet) {
    std::lock_guard lock(DataMutex);
    Packet.swap(packet);
    ++Generation;
}

std::shared_ptr<const std::vector<double>> TSLScope::Data() const {
    std::lock_guard lock(DataMutex);
    return Packet;
}

void TSLScope::Refresh() {
    std::uint64_t generation;
    {
        std::lock_guard lock(DataMutex);
        generation = Generation;
    }
    if (generation != PaintedGeneration)
        update();
}

void TSLScope::paintEvent(QPaintEvent*) {
    std::shared_ptr<const std::vector<double>> packet;
    std::size_t packetLength;
    std::uint64_t generation;
    {
        std::lock_guard lock(DataMutex);
        packet = Packet;
        packetLength = PacketLength;
        generation = Generation;
    }
    // An expose with nothing new shows the picture already drawn.
    if (ImageStale || generation != PaintedGeneration || Image.size() != size()) {
        DrawPicture(packet.get(), packetLength);
        PaintedGeneration = generation;
        ImageStale = false;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, Image);
}

namespace {

// Writes the channel's pixels into an RGB32 picture, row by row through scanLine; whatever falls
// outside the picture is left out.
class ScopeCanvas {
public:
    ScopeCanvas(QImage& image, QRgb colour) : Image(image), Colour(colour) {}

    // Rows y0 … y1 of column x.
    void Column(int x, int y0, int y1) {
        if (x < 0 || x >= Image.width())
            return;
        y0 = std::max(y0, 0);
        y1 = std::min(y1, Image.height() - 1);
        for (int y = y0; y <= y1; ++y)
            reinterpret_cast<QRgb*>(Image.scanLine(y))[x] = Colour;
    }
    // Columns x0 … x0 + w - 1 of rows y0 … y0 + h - 1.
    void Rect(int x0, int y0, int w, int h) {
        const int left = std::max(x0, 0);
        const int right = std::min(x0 + w, Image.width());
        const int top = std::max(y0, 0);
        const int bottom = std::min(y0 + h, Image.height());
        if (left >= right)
            return;
        for (int y = top; y < bottom; ++y)
            std::fill(reinterpret_cast<QRgb*>(Image.scanLine(y)) + left,
                      reinterpret_cast<QRgb*>(Image.scanLine(y)) + right, Colour);
    }
    // An aliased point lights the pixel nearest to it.
    void Point(double x, double y) { Column(Nearest(x), Nearest(y), Nearest(y)); }
    // A one-pixel line from a to b: one pixel per column where it runs flat, one per row where it
    // runs steep, from the pixel of one end to the pixel of the other, each where the line crosses
    // the middle of that column or row.
    void Line(QPointF a, QPointF b) {
        const double dx = b.x() - a.x();
        const double dy = b.y() - a.y();
        const bool flat = std::abs(dx) >= std::abs(dy);
        const double from = flat ? a.x() : a.y();
        const double to = flat ? b.x() : b.y();
        const double major = to - from;
        const int first = Pixel(std::min(from, to));
        const int last = Pixel(std::max(from, to));
        for (int i = first; i <= last; ++i) {
            const double along = major == 0.0 ? 0.0 : std::clamp((i + 0.5 - from) / major, 0.0, 1.0);
            const int minor = Pixel(flat ? a.y() + along * dy : a.x() + along * dx);
            if (flat)
                Column(i, minor, minor);
            else
                Column(minor, i, i);
        }
    }

private:
    static int Pixel(double v) { return static_cast<int>(std::floor(v)); }
    static int Nearest(double v) { return static_cast<int>(std::floor(v + 0.5)); }

    QImage& Image;
    QRgb Colour;
};

} // namespace

void TSLScope::DrawPicture(const std::vector<double>* packet, std::size_t packetLength) {
    if (Image.size() != size())
        Image = QImage(size(), QImage::Format_RGB32);
    Image.fill(Qt::black);
    if (!packet || packet->empty() || Image.isNull())
        return;
    const std::vector<double>& values = *packet;

    double low = Current.YMin;
    double high = Current.YMax;
    if (Current.AutoScale) {
        const auto [minIt, maxIt] = std::minmax_element(values.begin(), values.end());
        low = std::min(0.0, *minIt);
        high = std::max(0.0, *maxIt);
    }
    if (!(high > low))
        high = low + 1.0;
    double xRange = Current.XMax - Current.XMin;
    if (!(xRange > 0.0))
        xRange = 1.0;
    const double unit = packetLength > 0 ? xRange / static_cast<double>(packetLength) : 1.0;

    const double w = width();
    const double h = height();
    const auto px = [&](double index) { return index * unit / xRange * w; };
    // Lines and points put the range's ends on the first and last pixel row; bars fill whole rows,
    // so a bar at the bottom of the range has no height.
    const auto py = [&](double v) { return (high - v) / (high - low) * (h - 1.0); };
    const auto barY = [&](double v) { return (high - v) / (high - low) * h; };

    ScopeCanvas canvas(Image, Current.ChannelColor.rgb());
    switch (Current.ChannelMode) {
    case TSLScopeChannelMode::cmLine: {
        // A waveform has far more values than the scope has pixel columns (1024 on 89). A line through
        // all of them fills, in each column, the rows between the lowest and the highest point of
        // the column and of the segment coming in from the previous column: draw just those spans,
        // one per column.
        if (values.size() > 4 * static_cast<std::size_t>(std::max(1, width()))) {
            double previous = py(values.front()); // where the line enters the current column
            std::size_t first = 0;
            while (first < values.size()) {
                const double column = std::floor(px(static_cast<double>(first)));
                double top = previous, bottom = previous;
                std::size_t end = first;
                for (; end < values.size() && std::floor(px(static_cast<double>(end))) == column; ++end) {
                    const double y = py(values[end]);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
                canvas.Column(static_cast<int>(column), static_cast<int>(std::lround(top)),
                              static_cast<int>(std::lround(bottom)));
                previous = py(values[end - 1]);
                first = end;
            }
            break;
        }
        QPointF from(px(0.0), py(values.front()));
        if (values.size() == 1)
            canvas.Point(from.x(), from.y());
        for (std::size_t i = 1; i < values.size(); ++i) {
            const QPointF to(px(static_cast<double>(i)), py(values[i]));
            canvas.Line(from, to);
            from = to;
        }
        break;
    }
    case TSLScopeChannelMode::cmBar: {
        const double base = Current.ShadeMode == ScopeShadeMode::csmZero ? std::clamp(barY(0.0), 0.0, h) : h;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int x0 = static_cast<int>(std::floor(px(static_cast<double>(i))));
            const int x1 = static_cast<int>(std::floor(px(static_cast<double>(i + 1))));
            const double y = std::clamp(barY(values[i]), 0.0, h);
            const int top = static_cast<int>(std::lround(std::min(y, base)));
            const int bottom = static_cast<int>(std::lround(std::max(y, base)));
            if (bottom > top)
                canvas.Rect(x0, top, std::max(1, x1 - x0), bottom - top);
        }
        break;
    }
    case TSLScopeChannelMode::cmPoint:
        for (std::size_t i = 0; i < values.size(); ++i)
            canvas.Point(px(static_cast<double>(i)), py(values[i]));
        break;
    }
}

} // namespace kelvaton
