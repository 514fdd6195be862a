#pragma once
// LevelGauge: one of the window's four level bars (left and right VU and PPM), filled from the
// bottom in proportion to Value between Minimum and Maximum; the value is always kept inside that
// range.
//
// The meters report up to ten levels a second per bar. A new value is stored at once, but the bar
// is only marked for repainting on the next tick of the window's RepaintClock (every 50 ms), so the
// four bars and the scopes reach the screen together instead of one redraw per level. While the
// window cannot be seen the bar is not repainted; the latest value is painted when it can. Main
// thread only.

#include <QWidget>

#include <algorithm>

namespace kelvaton {

class LevelGauge : public QWidget {
    Q_OBJECT
public:
    static constexpr int RepaintPeriodMs = 50;

    explicit LevelGauge(QWidget* parent = nullptr);
    ~LevelGauge() override;

    int minimum() const { return Min; }
    int maximum() const { return Max; }
    int value() const { return Value; }
    void setRange(int minimum, int maximum); // maximum below minimum becomes minimum
    void setMaximum(int maximum) { setRange(std::min(Min, maximum), maximum); }
    void setValue(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int Min = 0;
    int Max = 100;
    int Value = 0;
    bool Dirty = false; // a change waits for the next clock tick
    int ClockKey = 0;
};

} // namespace kelvaton
