#include "app/TSLScope.h"

#include "app/RepaintClock.h"

#include <QPainter>
#include <QPolygonF>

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
    explicit ScopeInput(TSLScope& scope) : Pin(*this, [&scope](const NotifyPtr& n) { Receive(scope, n); }) {}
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
    ClockKey = RepaintClock::Instance().Subscribe(Current.RefreshInterval, [this] { Refresh(); });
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
    update();
}

void TSLScope::SetChannelMode(TSLScopeChannelMode mode) {
    Current.ChannelMode = mode;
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
    {
        std::lock_guard lock(DataMutex);
        packet = Packet;
        packetLength = PacketLength;
        PaintedGeneration = Generation;
    }

    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!packet || packet->empty())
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

    painter.setPen(QPen(Current.ChannelColor, 0));
    switch (Current.ChannelMode) {
    case TSLScopeChannelMode::cmLine: {
        // A waveform has far more values than the scope has pixel columns (1024 on 89). A line through
        // all of them fills, in each column, the rows between the lowest and the highest point of
        // the column and of the segment coming in from the previous column: draw just those spans,
        // one per column, with a twentieth of the work.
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
                const int y0 = static_cast<int>(std::lround(top));
                const int y1 = static_cast<int>(std::lround(bottom));
                painter.fillRect(QRect(static_cast<int>(column), y0, 1, y1 - y0 + 1), Current.ChannelColor);
                previous = py(values[end - 1]);
                first = end;
            }
            break;
        }
        QPolygonF line;
        line.reserve(static_cast<qsizetype>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i)
            line.append(QPointF(px(static_cast<double>(i)), py(values[i])));
        if (line.size() == 1)
            painter.drawPoint(line.front());
        else
            painter.drawPolyline(line);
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
                painter.fillRect(QRect(x0, top, std::max(1, x1 - x0), bottom - top), Current.ChannelColor);
        }
        break;
    }
    case TSLScopeChannelMode::cmPoint:
        for (std::size_t i = 0; i < values.size(); ++i)
            painter.drawPoint(QPointF(px(static_cast<double>(i)), py(values[i])));
        break;
    }
}

} // namespace kelvaton
