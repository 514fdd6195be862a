// The equalizer sliders' right-click menu: presets built in, saved, deleted and imported, and
// "Limit peaks", through the real window; what they do heard at the sink.

#include "FlatCrest.h"
#include "WindowFixture.h"
#include "app/ControlTexts.h"
#include "app/EqualizerPresetMenu.h"
#include "app/MessageTexts.h"
#include "eq/FilterDesign.h"
#include "platform/SoundTestSupport.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>

#include <complex>
#include <fstream>
#include <optional>
#include <sstream>

namespace kelvaton::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Fixture for the preset tests. Each test calls Open() itself, so it can prepare files or dialog
// answers first, and the helpers work the real menu, sliders and player. The window's files and
// the presets file both lie under Folder, so a restart inside a test finds what the earlier window
// left.
class EqPresetTest : public WindowTest {
protected:
    std::optional<ScopedEnv> ConfigHome;

    // Set before any window is opened, because the presets file is looked for under
    // XDG_CONFIG_HOME; without this the tests would use the presets of whoever runs them.
    void SetUp() override { ConfigHome.emplace("XDG_CONFIG_HOME", (Folder / "config").c_str()); }
    void TearDown() override {
        // The window goes first, while XDG_CONFIG_HOME still points into Folder; the other order
        // would let a closing window see the real configuration directory.
        Form.reset();
        ConfigHome.reset();
    }

    EqualizerPresetMenu& Menu() { return *Form->EqPresetMenu; }
    // The menu's item of that text, as the menu shows it when it opens.
    QAction* Item(const QString& text, QMenu* menu = nullptr) {
        // Refreshing here brings the checks, enabled states and user presets up to date, as no
        // menu is really opened. Only the given menu's own actions are searched, not its submenus,
        // so a preset in the delete list is found by passing DeletePreset1. The result is null
        // when there is no such item.
        Menu().Refresh();
        for (QAction* a : (menu ? menu : Menu().Menu())->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    void Pick(const QString& text) {
        QAction* a = Item(text);
        // A failed ASSERT leaves only this helper; the calling test runs on and fails at its own
        // checks.
        ASSERT_NE(a, nullptr) << text.toStdString();
        a->trigger();
    }
    // Raw slider values, which are -100 times the band's linear gain: -100 is 1.0, -400 is 4.0 and
    // 0 is silence.
    BandPositions Sliders() const {
        BandPositions p{};
        for (std::size_t i = 0; i < 10; ++i)
            p[i] = Form->EqSliders[i]->value();
        return p;
    }
    // Closes the window as a user would, so its state is written, then destroys it before opening
    // the next one on the same Folder. Closing may add the quit question to the recorded dialogs.
    void Restart() {
        ASSERT_TRUE(CloseWindow());
        Form.reset();
        Open();
    }
    static std::string FileText(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static const EqualizerPreset& BuiltIn(const std::string& name) {
        for (const auto& p : BuiltInPresets())
            if (p.Name == name)
                return p;
        // Throwing makes a misspelt name fail the test, since there is no preset a reference could
        // be returned to.
        throw std::runtime_error("no built-in preset " + name);
    }
    // Appends a 30 s tone as the last row and starts it by the list's double click. It returns
    // once the tone is heard, and the tone is long enough for a test to change the equalizer
    // several times while it plays.
    void PlayTone(const std::string& name, double frequency, double amplitude) {
        WriteSineWav(Folder / name, 44100, 2, 16, 30, frequency, amplitude);
        PlaylistEntry e = Row(Form->Playlist().Count() + 1);
        e.Path = (Folder / name).string();
        Form->Playlist().Append(e);
        Form->ShowItem(Form->Playlist().Count() - 1);
        auto& rec = MonitorRecorder::Shared();
        // Taken before the start, so that sound recorded earlier cannot pass for this tone.
        const std::size_t mark = rec.FrameCount();
        Form->Guard([&] { Form->LwDblClick(); });
        // Started once it is heard: the server may take a moment to start a stream on a busy machine.
        const bool loud = WaitUntil([&] {
            const auto heard = rec.Since(mark);
            // 1000 of 32767 is about 3 % of full scale: above faint noise, yet well below the 3277
            // peak of a tone of amplitude 0.1.
            return std::any_of(heard.begin(), heard.end(),
                               [](std::int16_t v) { return std::abs(int{v}) > 1000; });
        });
        ASSERT_TRUE(loud) << "the tone is heard";
    }
    // The next `frames` frames heard after a quarter of a second has gone by (what was rendered
    // before a change has been played by then).
    std::vector<std::int16_t> HearNext(std::size_t frames) {
        auto& rec = MonitorRecorder::Shared();
        // 11025 frames are 0.25 s at 44100 Hz.
        const std::size_t settle = rec.FrameCount() + 11025;
        EXPECT_TRUE(rec.WaitFrames(settle + frames));
        auto heard = rec.Since(settle);
        // Two interleaved channels make two samples a frame. The recorder may have gone on past
        // the wanted end, so the surplus is cut and callers get an exact length.
        heard.resize(frames * 2);
        return heard;
    }
};

TEST_F(EqPresetTest, ARightClickOnABandSliderOpensTheMenu) {
    Open();
    Form->show();
    QSlider* slider = Form->EqSliders[4];
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 40), slider->mapToGlobal(QPoint(5, 40)));
    QCoreApplication::sendEvent(slider, &click);
    EXPECT_TRUE(WaitUntil([&] { return Menu().Menu()->isVisible(); }));
    QStringList texts;
    for (QAction* a : Menu().Menu()->actions())
        if (!a->isSeparator() && a->isVisible())
            texts << a->text();
    // Closed before the checks, so that a failing ASSERT does not leave a popup open for the next
    // test.
    Menu().Menu()->close();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first(), "Flat");
    for (const char* text :
         {"Rock", "Pop", "Classical", "Save preset…", "Delete preset", "Import…", "Limit peaks"})
        EXPECT_TRUE(texts.contains(text)) << text;
    EXPECT_FALSE(Menu().LimitPeaks1->isChecked()) << "off by default";
    EXPECT_FALSE(Menu().DeletePreset1->isEnabled()) << "no preset of the user's yet";
}

TEST_F(EqPresetTest, APresetMovesTheSlidersAsTheUserWouldAndTheLastStateKeepsThem) {
    Open();
    ASSERT_FALSE(Form->Eq->Enabled());
    Pick("Rock");
    // The expected positions come from the preset's own gains, so the test does not repeat the
    // preset's numbers.
    const BandPositions rock = SliderPositions(BuiltIn("Rock").Gains);
    EXPECT_EQ(Sliders(), rock);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(Form->Eq->Channels()[i].Coeficient(), rock[i] / -100.0) << "band " << i;
        EXPECT_EQ(Form->lbl[i]->text(), BandLabel(rock[i] / -100.0)) << "the label follows, band " << i;
    }
    EXPECT_TRUE(Form->Eq->Enabled()) << "a curve chosen is heard";
    EXPECT_TRUE(Item("Rock")->isChecked());
    EXPECT_FALSE(Item("Flat")->isChecked());

    // Flat puts every band back at 1.0 and leaves the switch as it is.
    Pick("Flat");
    EXPECT_EQ(Sliders(), (BandPositions{-100, -100, -100, -100, -100, -100, -100, -100, -100, -100}));
    EXPECT_TRUE(Form->Eq->Enabled());

    Pick("Full treble");
    const BandPositions treble = Sliders();
    // No preset is picked after the restart: the sliders come from the last state, and the check
    // mark on Full treble must follow from their positions.
    Restart();
    EXPECT_EQ(Sliders(), treble) << "the last-state record follows the sliders";
    EXPECT_TRUE(Item("Full treble")->isChecked());
}

// The composite the equalizer designs from these slider positions, its gain at a frequency.
double ModelGain(const BandPositions& positions, double frequency) {
    std::vector<EqBand> bands;
    for (std::size_t i = 0; i < 10; ++i)
        bands.push_back({EqualizerBandFrequencies[i], positions[i] / -100.0, true});
    TapArray taps;
    DesignComposite(bands, 41, TSLWindowType::wtBlackman, 1.0, 44100, taps);
    std::complex<double> h = 0;
    for (std::size_t k = 0; k < taps.size(); ++k)
        h += taps[k] * std::polar(1.0, -2 * M_PI * frequency / 44100 * static_cast<double>(k));
    return std::abs(h);
}

TEST_F(EqPresetTest, APresetIsHeardWithTheBandGainsOfTheEqualizerModel) {
    Open();
    Form->show();
    Form->trkMasterVol->setValue(-100);
    // A quiet tone leaves headroom: even a gain of 4 gives 0.4 of full scale, so no clamping
    // distorts the ratios.
    PlayTone("tone.wav", 2000, 0.1);
    struct Heard {
        const char* preset;
        double model;
        double amplitude;
    };
    std::vector<Heard> heard;
    for (const char* name : {"Full bass", "Full treble", "Rock"}) {
        Pick(name);
        const auto frames = HearNext(22050);
        double loudest = 0;
        // Half a second is measured in five stretches of 100 ms and the loudest counts, so a short
        // dropout does not lower the result.
        for (std::size_t at = 0; at + 4410 <= 22050; at += 4410)
            loudest = std::max(loudest, ToneAmplitude(frames, 0, 2000, 44100, at, at + 4410));
        heard.push_back({name, ModelGain(Sliders(), 2000), loudest});
    }
    Form->btnStop->click();
    // The device's own volume scales all of them alike: the ratios are the model's.
    for (const Heard& h : heard) {
        std::printf("%s at 2 kHz: model %.4f, heard %.4f\n", h.preset, h.model, h.amplitude);
        // Guards the ratios below, which mean nothing if the tone was lost in noise; heard[0],
        // Full bass, is the reference for all of them.
        EXPECT_GT(h.amplitude, 0.005) << h.preset;
        EXPECT_NEAR(h.amplitude / heard[0].amplitude, h.model / heard[0].model,
                    0.05 * h.model / heard[0].model)
            << h.preset;
    }
    EXPECT_GT(heard[1].amplitude, 2 * heard[0].amplitude) << "treble lifted against bass lifted";
}

// One library entry: the name padded with zeros to 257 bytes, then one byte for each of ten bands
// and the preamp, 268 bytes in all. A byte runs from 0 (+12 dB) through 31 (0 dB) to 63 (-12 dB).
std::string EqfEntry(const std::string& name, const std::vector<int>& values) {
    std::string entry = name;
    entry.resize(257, '\0');
    for (int v : values)
        entry += static_cast<char>(v);
    return entry;
}

TEST_F(EqPresetTest, ImportedPresetsComeOntoTheBandsAndStay) {
    Open();
    const fs::path eqf = Folder / "library.eqf";
    {
        std::ofstream out(eqf, std::ios::binary);
        out << "Winamp EQ library file v1.1\x1a!--"s
            << EqfEntry("Steps", {0, 0, 31, 31, 31, 31, 63, 63, 63, 63, 31})
            << EqfEntry("Lifted", {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 40});
    }
    Dialogs.FileAnswers = {{QString::fromStdString(eqf.string())}};
    // The first preset of the file goes onto the sliders at once; the second is only added to the
    // menu. A gain in dB becomes -100 * 10^(dB/20), so +12 dB gives -398 and -12 dB gives -25.
    Menu().Import1->trigger();
    ASSERT_TRUE(Dialogs.TextsOf("error").empty());
    // +12 dB to 170 Hz, 0 dB from 310 Hz to 3 kHz, -12 dB from 6 kHz, in dB between.
    EXPECT_EQ(Sliders(), (BandPositions{-398, -398, -349, -100, -100, -100, -100, -56, -25, -25}));
    EXPECT_TRUE(Form->Eq->Enabled());
    ASSERT_NE(Item("Lifted"), nullptr);
    Pick("Lifted");
    // 15 is +6.19 dB, the preamp 40 is -3.38 dB: +2.82 dB in every band.
    for (int p : Sliders())
        EXPECT_EQ(p, -138);

    const fs::path classic = Folder / "Evening.preset";
    std::ofstream(classic, std::ios::binary) << "[Equalizer preset]\nPreamp=0\nBand0=-6\nBand1=-6\nBand2=-6\n"
                                                "Band3=-6\nBand4=-6\nBand5=-6\nBand6=-6\nBand7=-6\nBand8=-6\n"
                                                "Band9=-6\n";
    const fs::path broken = Folder / "broken.eqf";
    // A valid header followed by fewer bytes than one entry needs.
    std::ofstream(broken, std::ios::binary) << "Winamp EQ library file v1.1\x1a!--"s
                                            << "short";
    // Each inner list answers one file dialog, so the two imports below take one file each, in
    // this order.
    Dialogs.FileAnswers = {{QString::fromStdString(classic.string())},
                           {QString::fromStdString(broken.string())}};
    Menu().Import1->trigger();
    for (int p : Sliders())
        EXPECT_EQ(p, -50) << "named after its file";
    Menu().Import1->trigger();
    EXPECT_EQ(Dialogs.TextsOf("error"), std::vector<std::string>{PresetText::NoPresets});

    Restart();
    for (const char* name : {"Steps", "Lifted", "Evening"}) {
        EXPECT_NE(Item(name), nullptr) << name;
        EXPECT_NE(Item(name, Menu().DeletePreset1), nullptr) << name;
    }
    Pick("Steps");
    EXPECT_EQ(Sliders(), (BandPositions{-398, -398, -349, -100, -100, -100, -100, -56, -25, -25}));
}

TEST_F(EqPresetTest, ASavedPresetSurvivesARestartUntilDeleted) {
    Open();
    // Uneven values over the whole range show that saving loses no step. The 0 matters most: a
    // gain of zero has no finite value in dB.
    const BandPositions mine = {-10, -400, 0, -37, -100, -250, -99, -1, -300, -120};
    for (std::size_t i = 0; i < 10; ++i)
        Form->EqSliders[i]->setValue(mine[i]);
    Menu().SavePreset1->trigger(); // the name is not given: nothing is saved
    EXPECT_EQ(Dialogs.TextQuestions, std::vector<std::string>{"Preset name:"});
    EXPECT_FALSE(fs::exists(EqualizerPresetMenu::PresetsFile()));
    // The blanks and the line break around the name must be trimmed, as the file holds one name at
    // the start of a line.
    Dialogs.TextAnswers = {" Late night\n"};
    Menu().SavePreset1->trigger();
    EXPECT_EQ(EqualizerPresetMenu::PresetsFile(), Folder / "config" / "kelvaton" / "equalizer-presets");
    const std::string text = FileText(EqualizerPresetMenu::PresetsFile());
    EXPECT_TRUE(text.starts_with("Late night=")) << text;

    Restart();
    // The restart has already brought the sliders back to these values, so they are reset first;
    // otherwise picking the preset would prove nothing.
    Form->btnResetEq->click();
    Pick("Late night");
    EXPECT_EQ(Sliders(), mine);

    // Saving under the same name replaces it.
    Form->EqSliders[0]->setValue(-200);
    Dialogs.TextAnswers = {"Late night"};
    Menu().SavePreset1->trigger();
    ASSERT_EQ(Menu().UserPresets().size(), 1u);
    EXPECT_EQ(SliderPositions(Menu().UserPresets()[0].Gains)[0], -200);

    // Used in order: the first delete is refused, the second confirmed. The item is looked up anew
    // each time, since a refresh may have replaced it.
    Dialogs.Answers = {Answer::No, Answer::Yes};
    Item("Late night", Menu().DeletePreset1)->trigger();
    EXPECT_NE(Item("Late night"), nullptr) << "not deleted on No";
    Item("Late night", Menu().DeletePreset1)->trigger();
    std::vector<std::string> asked;
    for (const std::string& t : Dialogs.TextsOf("confirm"))
        if (t != MessageText::Quit)
            asked.push_back(t);
    EXPECT_EQ(asked, (std::vector<std::string>{"Delete preset Late night ?", "Delete preset Late night ?"}));
    EXPECT_EQ(Item("Late night"), nullptr);
    Restart();
    EXPECT_EQ(Item("Late night"), nullptr);
    EXPECT_FALSE(Menu().DeletePreset1->isEnabled());
}

TEST_F(EqPresetTest, LimitPeaksIsKeptInTheSettings) {
    Open();
    EXPECT_FALSE(Form->Eq->LimitPeaks());
    Menu().LimitPeaks1->trigger();
    EXPECT_TRUE(Form->Eq->LimitPeaks());
    // Read while the window is still open: the setting is written when it is switched, not only on
    // closing.
    EXPECT_NE(FileText(Folder / "Kelvaton.Settings").find("limit-peaks=1\n"), std::string::npos);
    Restart();
    EXPECT_TRUE(Form->Eq->LimitPeaks());
    EXPECT_TRUE(Form->Mix->LimitPeaks()) << "the file's level is limited too";
    Menu().Refresh();
    EXPECT_TRUE(Menu().LimitPeaks1->isChecked());
    Menu().LimitPeaks1->trigger();
    EXPECT_FALSE(Form->Eq->LimitPeaks());
    EXPECT_FALSE(Form->Mix->LimitPeaks());
    EXPECT_EQ(FileText(Folder / "Kelvaton.Settings").find("limit-peaks"), std::string::npos)
        << "off is the default, which is not written";
}

TEST_F(EqPresetTest, AFullScaleToneWithFourBandsAtTheTopIsLimitedNotClamped) {
    Open();
    Form->show();
    Form->trkMasterVol->setValue(-100);
    for (int i = 0; i < 10; ++i)
        Form->EqSliders[i]->setValue(i >= 3 && i <= 6 ? -400 : -100); // 400 Hz .. 2 kHz at +12 dB
    // Moving the sliders by hand does not stand in for the switch, so the equalizer is turned on
    // here.
    Form->btnEqOnOff->click();
    PlayTone("loud.wav", 1000, 1.0);
    // 8820 frames are 0.2 s, or 200 periods of the tone. At a gain of 4, a sine clamped at full
    // scale stays flat for about 151 of each 360 degrees, some 18 of its 44 samples, far above the
    // bound of 8.
    const std::size_t clamped = FlatCrest(HearNext(8820));
    Menu().LimitPeaks1->trigger();
    const std::size_t limited = FlatCrest(HearNext(8820));
    Form->btnStop->click();
    std::printf("longest flat crest: %zu samples clamped, %zu limited\n", clamped, limited);
    EXPECT_GT(clamped, 8u) << "without the limiter the crests are clamped flat";
    // Two equal neighbours are allowed, because an unclamped sine can have two samples of the same
    // value on either side of its peak.
    EXPECT_LE(limited, 2u) << "with it no crest is flattened";
}

} // namespace
} // namespace kelvaton::test
