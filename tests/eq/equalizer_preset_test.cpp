// Equalizer presets: the built-in curves, the slider positions of a gain, the files of other players
// and our own list.

#include "eq/EqualizerPreset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace kelvaton::test {
namespace {

using namespace std::string_literals;

// Winamp's band frequencies, where the imported values sit.
const double Winamp[] = {60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};

// Values run from 0 to 63 with 31 as 0 dB. The two sides have different step counts, hence two
// slopes: 0 gives 12 * 31 / 31 = +12 dB and 63 gives -12 * 32 / 32 = -12 dB.
double EqfDb(int v) {
    return v <= 31 ? 12.0 * (31 - v) / 31 : -12.0 * (v - 31) / 32;
}

// The expected gain of our band at f from values given at Winamp's frequencies.
double AtWinamp(const std::vector<double>& db, double f) {
    // Below the first frequency its value holds. Returning here also keeps i - 1 valid further
    // down.
    if (f <= Winamp[0])
        return db[0];
    std::size_t i = 1;
    // Nothing but the table itself ends this search, so f must not exceed 16000, the last entry.
    while (Winamp[i] < f)
        ++i;
    // The position between the two neighbours on a logarithmic scale, 0 at the lower and 1 at the
    // upper. 180 Hz lies between 170 and 310 Hz at log(180/170) / log(310/170), about 0.095.
    const double t = std::log(f / Winamp[i - 1]) / std::log(Winamp[i] / Winamp[i - 1]);
    return db[i - 1] + t * (db[i] - db[i - 1]);
}

// Builds one library entry: the name filled up with zero bytes to 257, then one byte per value.
// With ten bands and a preamp that makes 268 bytes.
std::string EqfPreset(const std::string& name, const std::vector<int>& values) {
    std::string entry = name;
    entry.resize(257, '\0');
    for (int v : values)
        entry += static_cast<char>(v);
    return entry;
}

const std::string EqfHead = "Winamp EQ library file v1.1\x1a!--"s;

TEST(EqualizerPresets, BuiltInCurvesAreOnOurBands) {
    const auto& presets = BuiltInPresets();
    ASSERT_FALSE(presets.empty());
    EXPECT_EQ(presets[0].Name, "Flat");
    // Position -100 is 0 dB, so a flat curve has it in every band.
    const BandPositions flat = {-100, -100, -100, -100, -100, -100, -100, -100, -100, -100};
    EXPECT_EQ(SliderPositions(presets[0].Gains), flat);
    std::vector<std::string> names;
    for (const auto& p : presets) {
        names.push_back(p.Name);
        for (double g : p.Gains)
            EXPECT_TRUE(g >= -12.0 && g <= 12.0) << p.Name;
    }
    for (const char* genre : {"Classical", "Club", "Dance", "Full bass", "Full treble", "Headphones", "Live",
                              "Pop", "Rock", "Soft", "Techno"})
        EXPECT_NE(std::find(names.begin(), names.end(), genre), names.end()) << genre;
    // "Full bass" lifts our lowest band and cuts our highest; "Full treble" the other way round.
    const auto find = [&](const std::string& name) {
        // Returns a copy of the preset. The name must be in the list, since the result of the
        // search is dereferenced at once.
        return *std::find_if(presets.begin(), presets.end(), [&](const auto& p) { return p.Name == name; });
    };
    EXPECT_GT(find("Full bass").Gains[0], 3.0);
    EXPECT_LT(find("Full bass").Gains[9], -3.0);
    EXPECT_LT(find("Full treble").Gains[0], -3.0);
    EXPECT_GT(find("Full treble").Gains[9], 3.0);
}

TEST(EqualizerPresets, GainsAreInterpolatedInDbOverTheLogOfTheFrequency) {
    // The 180 Hz and 400 Hz bands lie on the slope from 0 to 10 dB over one decade: 10 * log10(180
    // / 100) is about 2.55 dB and 10 * log10(400 / 100) about 6.02 dB.
    const BandGains g = InterpolateOntoBands({100, 1000, 4000}, {0, 10, -2});
    EXPECT_DOUBLE_EQ(g[0], 0.0) << "below the first frequency the first value holds";
    EXPECT_DOUBLE_EQ(g[1], 0.0);
    EXPECT_NEAR(g[2], 10 * std::log10(1.8), 1e-12); // 180 Hz
    EXPECT_NEAR(g[3], 10 * std::log10(4.0), 1e-12); // 400 Hz
    EXPECT_DOUBLE_EQ(g[5], 10.0);                   // 1 kHz exactly
    EXPECT_NEAR(g[6], 10 - 12 * 0.5, 1e-12);        // 2 kHz, halfway to 4 kHz in octaves
    EXPECT_DOUBLE_EQ(g[7], -2.0);
    EXPECT_DOUBLE_EQ(g[9], -2.0) << "beyond the last frequency the last value holds";
}

TEST(EqualizerPresets, GainsBecomeSliderPositions) {
    struct Case {
        double db;
        int position;
    };
    // The position is -100 times the linear gain, rounded and held within -400 to 0. 12 dB is a
    // factor of 3.981 and gives -398; 12.5 dB would give -422 and stops at -400; -46 dB gives
    // -0.501 and rounds to -1, while -47 dB rounds to 0. NaN counts as silence.
    const Case cases[] = {
        {0.0, -100},    {12.0, -398},      {12.5, -400}, {40.0, -400}, {-6.0206, -50},
        {6.0206, -200}, {-20.0, -10},      {-46.0, -1},  {-47.0, 0},   {-100.0, 0},
        {-1e9, 0},      {std::nan(""), 0}, {-0.08, -99}, {3.0, -141},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SliderPositionForGain(c.db), c.position) << c.db << " dB";
    EXPECT_EQ(GainOfSliderPosition(-100), 0.0);
    EXPECT_EQ(GainOfSliderPosition(0), -100.0);
    // Every position must survive the way to dB and back, or a saved slider would move when it is
    // loaded.
    for (int p = -400; p <= 0; ++p)
        ASSERT_EQ(SliderPositionForGain(GainOfSliderPosition(p)), p);
}

TEST(EqualizerPresets, ReadsWinampLibraries) {
    const std::vector<int> shaped = {0, 8, 16, 24, 31, 40, 48, 56, 63, 31, 31};   // preamp 0 dB
    const std::vector<int> lifted = {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 15}; // preamp only
    const std::string file = EqfHead + EqfPreset("Shaped", shaped) + EqfPreset("Lifted", lifted) + "trunc";
    const auto presets = ReadEqfPresets(file);
    ASSERT_EQ(presets.size(), 2u) << "a piece shorter than a preset at the end is no preset";
    EXPECT_EQ(presets[0].Name, "Shaped");
    EXPECT_EQ(presets[1].Name, "Lifted");
    std::vector<double> db;
    // Only the ten bands are converted; the eleventh value is the preamp, here 31 and so 0 dB.
    for (std::size_t i = 0; i < 10; ++i)
        db.push_back(EqfDb(shaped[i]));
    EXPECT_DOUBLE_EQ(db[0], 12.0);
    EXPECT_DOUBLE_EQ(db[4], 0.0);
    EXPECT_DOUBLE_EQ(db[8], -12.0);
    for (std::size_t b = 0; b < 10; ++b) {
        EXPECT_NEAR(presets[0].Gains[b], AtWinamp(db, EqualizerBandFrequencies[b]), 1e-12) << "band " << b;
        // All bands of this preset are at 31, so what remains is the preamp of 15: 12 * (31 - 15)
        // / 31, about 6.19 dB.
        EXPECT_NEAR(presets[1].Gains[b], 12.0 * 16 / 31, 1e-12) << "the preamp goes into every band";
    }
    // Our 600 Hz, 1 kHz and 6 kHz bands sit on Winamp's: their values come over as they are.
    EXPECT_NEAR(presets[0].Gains[4], db[3], 1e-12);
    EXPECT_NEAR(presets[0].Gains[5], db[4], 1e-12);
    EXPECT_NEAR(presets[0].Gains[8], db[6], 1e-12);
    EXPECT_EQ(SliderPositions(presets[0].Gains)[0], -398) << "+12 dB at 30 and 60 Hz";

    struct Bad {
        const char* name;
        std::string bytes;
        const char* text;
    };
    // A wrong header is refused even with a good entry behind it, while a good header without
    // entries gets a message of its own.
    const Bad bad[] = {
        {"no header", "Winamp EQ library file v1.0" + EqfPreset("x", shaped), PresetText::NotAPresetFile},
        {"empty", "", PresetText::NotAPresetFile},
        {"header only", EqfHead, PresetText::NoPresets},
    };
    for (const Bad& b : bad) {
        try {
            ReadEqfPresets(b.bytes);
            ADD_FAILURE() << b.name << ": read";
        } catch (const PresetError& e) {
            EXPECT_STREQ(e.what(), b.text) << b.name;
        }
    }
    // A nameless preset still gets a name to show in the menu.
    EXPECT_EQ(ReadEqfPresets(EqfHead + EqfPreset("", lifted))[0].Name, "Preset 1");
}

TEST(EqualizerPresets, ReadsClassicPresetFiles) {
    const std::string text =
        "[Equalizer preset]\r\nPreamp=-2\r\nBand0=6\r\nBand1=4.5\r\nBand2=3\r\nBand3=1,5\r\n"
        "Band4=0\r\nBand5=-1\r\nBand6=-3\r\nBand7=-4.5\r\nBand8=-6\r\nBand9=-7.5\r\n"
        "# a comment\r\nBand10=99\r\n";
    const EqualizerPreset p = ReadClassicPreset(text, "Mine");
    EXPECT_EQ(p.Name, "Mine");
    // The preamp of -2 is added to each band: 6 becomes 4, and the 1,5 with a decimal comma
    // becomes -0.5. Band10 has no place among the ten and changes nothing.
    const std::vector<double> db = {4, 2.5, 1, -0.5, -2, -3, -5, -6.5, -8, -9.5};
    for (std::size_t b = 0; b < 10; ++b)
        EXPECT_NEAR(p.Gains[b], AtWinamp(db, EqualizerBandFrequencies[b]), 1e-12) << "band " << b;
    // The general reader must recognise this format from the text and give the same preset as a
    // list of one.
    EXPECT_EQ(ReadPresetFile(text, "Mine"), std::vector<EqualizerPreset>{p});

    // Band lines without the section or under another one, a section without bands, and an empty
    // text are all refused.
    for (const std::string& bad :
         {"Band0=3\n"s, "[Other]\nBand0=3\n"s, "[Equalizer preset]\nPreamp=3\n"s, ""s}) {
        try {
            ReadClassicPreset(bad, "x");
            ADD_FAILURE() << bad << ": read";
        } catch (const PresetError& e) {
            EXPECT_STREQ(e.what(), PresetText::NotAPresetFile);
        }
    }
}

TEST(EqualizerPresets, OurListKeepsEverySliderPosition) {
    // A fixed seed, so a failing set of positions comes up again on the next run.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> position(-400, 0);
    std::vector<EqualizerPreset> presets;
    std::vector<BandPositions> positions;
    for (const char* name : {"One", "Two = with signs", "Ünïcode name", "Zeros"}) {
        BandPositions p{};
        for (int& v : p)
            v = position(random);
        // The ends of the range and their neighbours, which random positions would seldom hit; 0
        // is the silent end.
        if (std::string(name) == "Zeros")
            p = {0, -400, 0, -1, -100, 0, 0, -399, 0, 0};
        positions.push_back(p);
        presets.push_back({name, GainsOfPositions(p)});
    }
    const std::string text = EncodeUserPresets(presets);
    EXPECT_NE(text.find("One="), std::string::npos);
    // None of the five added lines is a preset: no equals sign, no gains, three gains, eleven
    // gains, and a word among the numbers. They stand before and after the good lines, so decoding
    // has to carry on past each.
    const std::string damaged = "junk line\nNoGains=\nShort=1 2 3\nLong=1 2 3 4 5 6 7 8 9 10 11\n" + text +
                                "Word=1 2 3 4 five 6 7 8 9 10\n";
    const auto back = DecodeUserPresets(damaged);
    ASSERT_EQ(back.size(), presets.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].Name, presets[i].Name);
        // Positions are compared, not gains, as it is the slider that must come back exactly.
        EXPECT_EQ(SliderPositions(back[i].Gains), positions[i]) << back[i].Name;
    }
}

} // namespace
} // namespace kelvaton::test
