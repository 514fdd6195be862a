/*
 * Turns the texts of loudness tags into doubles, or into nothing when a text has another form or
 * its value is out of range. Gains and peaks share one decimal reader, which rewrites sign and
 * decimal mark into a small buffer for from_chars; each caller then applies its own limits. Opus
 * gains are whole numbers, so they take a digit loop of their own and are shifted to the
 * ReplayGain reference before the limit is checked. Nothing is kept between calls.
 */
#include "tags/ReplayGainText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace kelvaton {
namespace {

constexpr double MaxGainDb = 60.0;
constexpr double MaxPeak = 100.0;
constexpr double R128ToReplayGainDb = 5.0; // −23 LUFS against −18 LUFS

// NULs go only from the back, where a tag's terminator may still hang on the text; one at the
// front or inside makes the number unreadable.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

// A plain decimal number with an optional sign, point or comma, and nothing after it but `unit`
// (any letter case, spaces before it allowed). Checked by hand, then read by from_chars, which is
// exact and knows no locale: strtod alone would follow the locale and take "inf", "nan" and
// hexadecimal.
std::optional<double> Decimal(std::string_view s, std::string_view unit) {
    s = Trim(s);
    std::string number;
    if (s.starts_with("\xE2\x88\x92")) { // the minus sign U+2212
        number += '-';
        s.remove_prefix(3);
    } else if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        // from_chars takes no leading plus, so only a minus is passed on.
        if (s.front() == '-')
            number += '-';
        s.remove_prefix(1);
    }
    bool digits = false;
    bool fraction = false;
    std::size_t i = 0;
    // A second decimal mark ends the number. The bound of 40 characters refuses a longer number
    // instead of shortening it: the digits left over land in `rest` and fail the unit check.
    for (; i < s.size() && number.size() < 40; ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            number += c;
        } else if ((c == '.' || c == ',') && !fraction) {
            fraction = true;
            number += '.';
        } else {
            break;
        }
    }
    if (!digits)
        return std::nullopt;
    const std::string_view rest = Trim(s.substr(i));
    // The unit may be missing: "-6.2" passes like "-6.2 dB". With an empty unit, as for peaks,
    // whatever follows the number refuses the text.
    if (!rest.empty()) {
        if (rest.size() != unit.size())
            return std::nullopt;
        for (std::size_t k = 0; k < rest.size(); ++k)
            if ((rest[k] | 0x20) != (unit[k] | 0x20))
                return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> ParseGainText(std::string_view text) {
    const std::optional<double> db = Decimal(text, "dB");
    if (!db || !std::isfinite(*db) || std::fabs(*db) > MaxGainDb)
        return std::nullopt;
    return *db;
}

std::optional<double> ParsePeakText(std::string_view text) {
    const std::optional<double> peak = Decimal(text, "");
    if (!peak || !std::isfinite(*peak) || *peak <= 0.0 || *peak > MaxPeak)
        return std::nullopt;
    return *peak;
}

std::optional<double> ParseR128GainText(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Refuses a lone sign, and keeps q at 999999 or less, so the loop cannot overflow.
    if (text.empty() || text.size() > 6)
        return std::nullopt;
    std::int32_t q = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        q = q * 10 + (c - '0');
    }
    if (negative)
        q = -q;
    // "-1280" is -5 dB and comes out as 0 dB. The limit holds for the shifted value: 14080 (55 +
    // 5) still passes, 14081 does not.
    const double db = q / 256.0 + R128ToReplayGainDb;
    if (std::fabs(db) > MaxGainDb)
        return std::nullopt;
    return db;
}

} // namespace kelvaton
