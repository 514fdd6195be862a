/*
 * Draws a bar from a stored range and value. The setters only store numbers and set Dirty; the
 * clock's callback turns however many changes came since the last tick into one update().
 */
#include "app/LevelGauge.h"

#include "app/RepaintClock.h"

#include <QPainter>

#include <algorithm>

namespace kelvaton {

LevelGauge::LevelGauge(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole rectangle, so Qt need not erase it first; a pixel left unpainted
    // there would show old content.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Not called while the window cannot be seen: the latest value waits for it.
    ClockKey = RepaintClock::Instance().Subscribe(
        RepaintPeriodMs,
        [this] {
            if (Dirty) {
                Dirty = false;
                update();
            }
        },
        0);
}

LevelGauge::~LevelGauge() {
    RepaintClock::Instance().Unsubscribe(ClockKey);
}

void LevelGauge::setRange(int minimum, int maximum) {
    maximum = std::max(minimum, maximum);
    if (minimum == Min && maximum == Max)
        return;
    Min = minimum;
    Max = maximum;
    Value = std::clamp(Value, Min, Max);
    Dirty = true;
}

void LevelGauge::setValue(int value) {
    value = std::clamp(value, Min, Max);
    if (value == Value)
        return;
    Value = value;
    Dirty = true;
}

void LevelGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect();
    painter.fillRect(frame, palette().color(QPalette::Mid));
    const QRect inside = frame.adjusted(1, 1, -1, -1);
    painter.fillRect(inside, palette().color(QPalette::Base));
    if (Max > Min && Value > Min) {
        const double share = static_cast<double>(Value - Min) / static_cast<double>(Max - Min);
        // Rounded to whole pixels: value 25 in 0 ... 100 with 50 pixels inside gives 12.5 + 0.5,
        // so 13 rows. QRect's bottom() is the last row inside, hence the + 1 below.
        const int filled = static_cast<int>(share * inside.height() + 0.5);
        painter.fillRect(QRect(inside.left(), inside.bottom() + 1 - filled, inside.width(), filled),
                         palette().color(QPalette::Highlight));
    }
}

} // namespace kelvaton
