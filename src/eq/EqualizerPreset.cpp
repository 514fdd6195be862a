/*
 * Turns preset data from built-in curves, imported bytes or saved text into ten gains in dB, and
 * converts those gains to and from slider positions. Built-in and imported curves pass through
 * InterpolateOntoBands, since they are given at other frequencies than our bands; the imported
 * ones first have their preamp added in WithPreamp. The user's own list is already at our bands,
 * so it is written and read back without interpolation. Import errors throw PresetError, while a
 * bad line in the user's list is dropped and the rest still loads.
 */
#include "eq/EqualizerPreset.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kelvaton {

namespace {

// The ten octaves the built-in curves are written at.
const std::vector<double> OctaveFrequencies = {31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
// Where Winamp's sliders (and the players that took over its presets) sit.
const std::vector<double> WinampFrequencies = {60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};

constexpr std::string_view EqfHeader = "Winamp EQ library file v1.1";
constexpr std::string_view EqfHeaderTail = "\x1a!--";
// A record is 257 + 11 = 268 bytes; the reading loop steps by this sum, so a change to either size
// shifts every later record.
constexpr std::size_t EqfNameBytes = 257;
constexpr std::size_t EqfValueBytes = 11;

// Gains written down for a band turned all the way down, and read back as one.
constexpr double SilentGainDb = -100.0;

// Returns a view into the caller's text, so that text must outlive the result. A carriage return
// is removed at the end only, where CRLF line ends leave one.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// True only when the whole trimmed text is one finite number: "3dB" fails because parsing stops
// before the end, and "inf" or "nan" fail the finite test. `value` may already have been written
// when the result is false, so callers must check the result before using it.
bool ParseNumber(std::string_view s, double& value) {
    s = Trim(s);
    std::string text(s);
    std::replace(text.begin(), text.end(), ',', '.'); // written where the decimal mark is a comma
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars does not accept a leading plus sign, so "+3.5" has to start at the digit.
    if (first != last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && std::isfinite(value);
}

// One slider value of a Winamp file in dB: 0 at the top, 31 in the middle, 63 at the bottom.
double EqfValueToDb(unsigned char v) {
    // Bytes above 63 count as the bottom of the slider. The two halves have different step counts,
    // 31 above the middle and 32 below, hence the two divisors: 47 gives -12 * 16 / 32 = -6 dB.
    const double value = std::min<double>(v, 63);
    return value <= 31 ? 12.0 * (31 - value) / 31 : -12.0 * (value - 31) / 32;
}

BandGains WithPreamp(const std::vector<double>& bands, double preampDb,
                     const std::vector<double>& frequencies) {
    // Adding the preamp before interpolating gives the same curve as adding it afterwards, because
    // a constant offset passes through linear interpolation unchanged.
    std::vector<double> gains = bands;
    for (double& g : gains)
        g += preampDb;
    return InterpolateOntoBands(frequencies, gains);
}

// The views point into `text` and keep any carriage return. A final newline adds no empty last
// line, but blank lines in between come out as empty views.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

} // namespace

BandGains InterpolateOntoBands(const std::vector<double>& frequencies, const std::vector<double>& gainsDb) {
    BandGains out{};
    // Surplus entries in the longer list are ignored; with no pairs at all the result is flat, 0
    // dB in each band.
    const std::size_t n = std::min(frequencies.size(), gainsDb.size());
    if (n == 0)
        return out;
    for (std::size_t b = 0; b < PresetBandCount; ++b) {
        const double f = EqualizerBandFrequencies[b];
        if (f <= frequencies[0]) {
            out[b] = gainsDb[0];
            continue;
        }
        if (f >= frequencies[n - 1]) {
            out[b] = gainsDb[n - 1];
            continue;
        }
        std::size_t i = 1;
        // The search needs no bounds check: f is below the last frequency here, so it stops at n -
        // 1 at the latest. For 180 Hz on the octave grid it stops at 250 Hz, t = log(180/125) /
        // log(2) = 0.526, and gains of -2.5 and -4.5 dB give about -3.55 dB.
        while (frequencies[i] < f)
            ++i;
        const double t = std::log(f / frequencies[i - 1]) / std::log(frequencies[i] / frequencies[i - 1]);
        out[b] = gainsDb[i - 1] + t * (gainsDb[i] - gainsDb[i - 1]);
    }
    return out;
}

const std::vector<EqualizerPreset>& BuiltInPresets() {
    // dB at 31.25 Hz, 62.5, 125, 250, 500, 1k, 2k, 4k, 8k and 16 kHz.
    struct Curve {
        const char* Name;
        std::vector<double> Gains;
    };
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // returned reference.
    static const std::vector<EqualizerPreset> presets = [] {
        const Curve curves[] = {
            {"Flat", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
            {"Classical", {0, 0, 0, 0, 0, 0, -2, -3.5, -4, -5}},
            {"Club", {0, 0, 1.5, 3, 3.5, 3, 2, 0.5, 0, 0}},
            {"Dance", {6, 5, 2.5, 0, -0.5, -2, -3, -2.5, 0, 0.5}},
            {"Full bass", {7, 6.5, 5.5, 3.5, 1, -1.5, -3.5, -4.5, -5.5, -6}},
            {"Full treble", {-6, -5.5, -4.5, -2.5, 0, 2, 4.5, 6.5, 8, 8.5}},
            {"Full bass and treble", {5, 4, 0.5, -3, -2.5, 0.5, 3.5, 5.5, 6.5, 7}},
            {"Headphones", {3, 5.5, 3, -1.5, -1, 1, 3, 5.5, 7, 8}},
            {"Large hall", {6.5, 6.5, 4, 3.5, 0, -2.5, -3, -2.5, 0, 0}},
            {"Live", {-3, 0, 2, 3, 3.5, 3, 2, 1.5, 1.5, 1}},
            {"Party", {5, 5, 1, 0, 0, 0, 0, 0.5, 4.5, 5}},
            {"Pop", {-1, 1.5, 4, 5, 3.5, 0, -1, -1, -1, -1.5}},
            {"Reggae", {0, 0, -0.5, -3, 0, 3, 3.5, 0, 0, 0}},
            {"Rock", {5, 3.5, -2.5, -4.5, -2, 2, 4.5, 6, 6, 6.5}},
            {"Ska", {-1.5, -2.5, -2, 0, 2, 3, 4.5, 5, 5.5, 5}},
            {"Soft", {2, 1, 0, -1, -0.5, 1.5, 3.5, 5, 6, 7}},
            {"Soft rock", {2, 2, 1, 0, -1, -2, -1, 0.5, 2, 5}},
            {"Techno", {5, 4, 0.5, -3, -2.5, 0, 3.5, 5, 5, 4.5}},
        };
        std::vector<EqualizerPreset> out;
        for (const Curve& c : curves)
            out.push_back({c.Name, InterpolateOntoBands(OctaveFrequencies, c.Gains)});
        return out;
    }();
    return presets;
}

int SliderPositionForGain(double gainDb) {
    if (!(gainDb > SilentGainDb)) // NaN too
        return 0;
    const double coefficient = std::pow(10.0, gainDb / 20.0);
    // Clamped before the sign is turned: +20 dB would be 1000 and becomes -400. Gains below about
    // -46 dB round to position 0, which reads back as -100 dB, so the trip through a slider
    // position is not exact.
    return -static_cast<int>(std::clamp<long>(std::lround(100.0 * coefficient), 0, 400));
}

BandPositions SliderPositions(const BandGains& gains) {
    BandPositions out{};
    for (std::size_t i = 0; i < PresetBandCount; ++i)
        out[i] = SliderPositionForGain(gains[i]);
    return out;
}

double GainOfSliderPosition(int position) {
    // Keeps zero and positive positions away from the logarithm. Position -200 gives 20 *
    // log10(2), about 6.02 dB.
    if (position >= 0)
        return SilentGainDb;
    return 20.0 * std::log10(static_cast<double>(-position) / 100.0);
}

BandGains GainsOfPositions(const BandPositions& positions) {
    BandGains out{};
    for (std::size_t i = 0; i < PresetBandCount; ++i)
        out[i] = GainOfSliderPosition(positions[i]);
    return out;
}

std::vector<EqualizerPreset> ReadEqfPresets(std::string_view bytes) {
    if (!bytes.starts_with(EqfHeader))
        throw PresetError(PresetText::NotAPresetFile);
    bytes.remove_prefix(EqfHeader.size());
    if (bytes.starts_with(EqfHeaderTail))
        bytes.remove_prefix(EqfHeaderTail.size());
    std::vector<EqualizerPreset> presets;
    // Stops at the last whole record; a shorter remainder is ignored.
    while (bytes.size() >= EqfNameBytes + EqfValueBytes) {
        const std::string_view field = bytes.substr(0, EqfNameBytes);
        // Without a NUL, find returns npos and all 257 bytes become the name.
        std::string name(field.substr(0, field.find('\0')));
        const std::string_view values = bytes.substr(EqfNameBytes, EqfValueBytes);
        std::vector<double> bands;
        // The cast matters where char is signed: a byte of 128 or more would turn negative and
        // come out as a gain above +12 dB instead of the bottom value.
        for (std::size_t i = 0; i < PresetBandCount; ++i)
            bands.push_back(EqfValueToDb(static_cast<unsigned char>(values[i])));
        const double preamp = EqfValueToDb(static_cast<unsigned char>(values[PresetBandCount]));
        if (Trim(name).empty())
            name = "Preset " + std::to_string(presets.size() + 1);
        presets.push_back({name, WithPreamp(bands, preamp, WinampFrequencies)});
        bytes.remove_prefix(EqfNameBytes + EqfValueBytes);
    }
    if (presets.empty())
        throw PresetError(PresetText::NoPresets);
    return presets;
}

EqualizerPreset ReadClassicPreset(std::string_view text, const std::string& name) {
    bool inGroup = false, sawGroup = false, sawBand = false;
    // Bands the file does not give stay at 0 dB before the preamp is added. When a key is
    // repeated, the last readable value wins.
    std::vector<double> bands(PresetBandCount, 0.0);
    double preamp = 0.0;
    for (std::string_view line : Lines(text)) {
        line = Trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            inGroup = line == "[Equalizer preset]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inGroup || eq == std::string_view::npos)
            continue;
        const std::string_view key = Trim(line.substr(0, eq));
        double value = 0.0;
        if (!ParseNumber(line.substr(eq + 1), value))
            continue;
        if (key == "Preamp") {
            preamp = value;
        } else if (key.size() == 5 && key.starts_with("Band") && key[4] >= '0' && key[4] <= '9') {
            bands[static_cast<std::size_t>(key[4] - '0')] = value;
            sawBand = true;
        }
    }
    // A preamp alone is not enough; at least one readable band must stand inside the group.
    if (!sawGroup || !sawBand)
        throw PresetError(PresetText::NotAPresetFile);
    return {name, WithPreamp(bands, preamp, WinampFrequencies)};
}

std::vector<EqualizerPreset> ReadPresetFile(std::string_view bytes, const std::string& name) {
    if (bytes.starts_with(EqfHeader))
        return ReadEqfPresets(bytes);
    return {ReadClassicPreset(bytes, name)};
}

std::string EncodeUserPresets(const std::vector<EqualizerPreset>& presets) {
    std::string text;
    for (const EqualizerPreset& p : presets) {
        text += p.Name;
        text += '=';
        for (std::size_t i = 0; i < PresetBandCount; ++i) {
            // to_chars: a point whatever the locale, so the file reads back anywhere.
            char number[32];
            // NaN fails the comparison as well, so it is written as -100.00.
            const double g = p.Gains[i] > SilentGainDb ? p.Gains[i] : SilentGainDb;
            const auto end =
                std::to_chars(number, number + sizeof number, g, std::chars_format::fixed, 2).ptr;
            if (i > 0)
                text += ' ';
            text.append(number, end);
        }
        text += '\n';
    }
    return text;
}

std::vector<EqualizerPreset> DecodeUserPresets(std::string_view text) {
    std::vector<EqualizerPreset> presets;
    for (std::string_view line : Lines(text)) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The last equals sign separates name and gains, because a name may contain one itself:
        // "A=B=0.00 ..." is read as the name "A=B". Lines with an empty name are skipped.
        const std::size_t eq = line.rfind('=');
        if (eq == std::string_view::npos || eq == 0)
            continue;
        EqualizerPreset p{std::string(line.substr(0, eq)), {}};
        std::string_view rest = line.substr(eq + 1);
        std::size_t count = 0;
        bool ok = true;
        while (ok && !(rest = Trim(rest)).empty()) {
            const std::size_t space = std::min(rest.find(' '), rest.size());
            double value = 0.0;
            // The count is tested first, so an eleventh value rejects the line before anything is
            // stored past the array. Fewer than ten values are rejected after the loop.
            ok = count < PresetBandCount && ParseNumber(rest.substr(0, space), value);
            if (ok)
                p.Gains[count++] = value;
            rest.remove_prefix(space);
        }
        if (ok && count == PresetBandCount)
            presets.push_back(std::move(p));
    }
    return presets;
}

} // namespace kelvaton
