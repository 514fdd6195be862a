/*
 * Turns a file's gain and peak into the linear factor for its samples, and writes and reads the
 * user's settings as key=value lines. WithMeasured yields one merged set of values in the form
 * ReplayGainFactor takes. Encode and Decode share ModeNames, and the dB limits are applied on
 * writing, on reading and again when the factor is computed, so settings set directly in the
 * struct are limited too.
 */
#include "playlist/ReplayGain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvaton {

double ReplayGainFactor(const ReplayGainValues& values, const ReplayGainSettings& settings, bool shuffle) {
    if (settings.Mode == ReplayGainMode::Off)
        return 1.0;
    const bool album =
        settings.Mode == ReplayGainMode::Album || (settings.Mode == ReplayGainMode::Automatic && !shuffle);
    std::optional<double> gain = album ? values.AlbumGain : values.TrackGain;
    std::optional<double> peak = album ? values.AlbumPeak : values.TrackPeak;
    if (!gain) { // the other kind, with its own peak
        gain = album ? values.TrackGain : values.AlbumGain;
        peak = album ? values.TrackPeak : values.AlbumPeak;
    }
    if (!gain)
        return settings.FallbackDb
                   ? std::pow(10.0, std::clamp(*settings.FallbackDb, MinFallbackDb, MaxFallbackDb) / 20.0)
                   : 1.0;
    const double preamp = std::clamp(settings.PreampDb, MinPreampDb, MaxPreampDb);
    // Decibels of amplitude, hence the division by 20: a gain of -8 with a preamp of +2 gives
    // 10^(-0.3), about 0.50.
    double factor = std::pow(10.0, (*gain + preamp) / 20.0);
    // Only ever lowers the factor: at +6 dB (about 2.0) a peak of 0.8 would reach 1.6, so the
    // factor becomes 1 / 0.8 = 1.25.
    if (settings.PreventClipping && peak && *peak > 0.0 && factor * *peak > 1.0)
        factor = 1.0 / *peak;
    // An extreme gain can overflow to infinity or underflow to 0, and a NaN passes through the
    // clamp; such a file plays unchanged.
    return std::isfinite(factor) && factor > 0.0 ? factor : 1.0;
}

ReplayGainValues WithMeasured(const ReplayGainValues& tagged, const ReplayGainValues& measured) {
    ReplayGainValues values = tagged;
    // Gain and peak move as a pair, decided by the gain alone: a tagged peak without a gain is
    // replaced, even by none.
    if (!values.TrackGain) {
        values.TrackGain = measured.TrackGain;
        values.TrackPeak = measured.TrackPeak;
    }
    if (!values.AlbumGain) {
        values.AlbumGain = measured.AlbumGain;
        values.AlbumPeak = measured.AlbumPeak;
    }
    return values;
}

namespace {

// Indexed by the enum's value in both directions, so the order must match ReplayGainMode.
constexpr const char* ModeNames[] = {"off", "track", "album", "automatic"};

} // namespace

std::string EncodeReplayGainSettings(const ReplayGainSettings& settings) {
    char preamp[32];
    std::snprintf(preamp, sizeof preamp, "%.1f", std::clamp(settings.PreampDb, MinPreampDb, MaxPreampDb));
    std::string text = std::string("replaygain=") + ModeNames[static_cast<int>(settings.Mode)] + "\n" +
                       "replaygain-preamp=" + preamp + "\n" +
                       "replaygain-prevent-clipping=" + (settings.PreventClipping ? "1" : "0") + "\n";
    // No line means no fallback, which differs from a fallback of 0.0.
    if (settings.FallbackDb) {
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "%.1f",
                      std::clamp(*settings.FallbackDb, MinFallbackDb, MaxFallbackDb));
        text += std::string("replaygain-fallback=") + fallback + "\n";
    }
    return text;
}

ReplayGainSettings DecodeReplayGainSettings(std::string_view text) {
    ReplayGainSettings settings;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without the npos case, end + 1 would wrap to 0 and an unterminated last line would
        // repeat forever.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "replaygain") {
            for (int i = 0; i < 4; ++i)
                if (value == ModeNames[i])
                    settings.Mode = static_cast<ReplayGainMode>(i);
        } else if (key == "replaygain-preamp") {
            // The number as a gain text ("+3.5", "-2.0"); nothing beyond ±60 dB reads as a number.
            if (const std::optional<double> db = ParseGainText(value))
                settings.PreampDb = std::clamp(*db, MinPreampDb, MaxPreampDb);
        } else if (key == "replaygain-fallback") {
            if (const std::optional<double> db = ParseGainText(value))
                settings.FallbackDb = std::clamp(*db, MinFallbackDb, MaxFallbackDb);
        } else if (key == "replaygain-prevent-clipping") {
            if (value == "0" || value == "1")
                settings.PreventClipping = value == "1";
        }
    }
    return settings;
}

} // namespace kelvaton
