#include "app/ControlTexts.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace kelvaton {

QString MsToTimeText(std::int32_t ms) {
    if (ms < 0)
        return QString();
    const int h = ms / 3600000;
    const int m = (ms / 60000) % 60;
    const int s = (ms / 1000) % 60;
    const int c = (ms / 10) % 100;
    if (h == 0)
        return QString("%1:%2.%3").arg(m).arg(s, 2, 10, QChar('0')).arg(c, 2, 10, QChar('0'));
    return QString("%1:%2:%3").arg(h).arg(m).arg(s, 2, 10, QChar('0'));
}

double SliderCoefficient(int position) {
    return position / -100.0;
}

long RoundHalfEven(double value) {
    // The default rounding mode rounds halves to even.
    return std::lrint(value);
}

QString BandLabel(double coefficient) {
    // A long double holds the double × 25 product exactly, so a coefficient just above or below a
    // half rounds the way its exact value says.
    const long double exact = static_cast<long double>(coefficient) * 25.0L;
    return QString::number(static_cast<long long>(std::nearbyintl(exact)));
}

QString MasterLabel(double coefficient) {
    return QString::number(coefficient * 100.0, 'g', 15) + "%";
}

QString VolumeLabel(int position) {
    return QString::number((position * 25500) / -65535) + "%";
}

int VolumeToPosition(std::uint16_t volume) {
    return std::clamp(-(volume / 255), -255, 0);
}

std::uint16_t PositionToVolume(int position) {
    return static_cast<std::uint16_t>(-position * 255);
}

} // namespace kelvaton
