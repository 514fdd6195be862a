// The level bars follow the ear: a tone that begins after a silence moves them once it is heard at
// the sink, not when the chain made it for the device (which is that long ahead of the ear as the
// sound server holds).

#include "WindowFixture.h"
#include "app/LevelGauge.h"
#include "platform/SoundTestSupport.h"

#include <QCoreApplication>
#include <QPushButton>

#include <chrono>
#include <string>
#include <vector>

namespace kelvaton::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class LevelsHeardTest : public WindowTest {
protected:
    void SetUp() override {
        KELVATON_REQUIRE_SOUND_SERVER();
        Open();
        Form->show();
    }
    void TearDown() override {
        if (Form)
            Form->Timer1->stop();
    }
};

TEST_F(LevelsHeardTest, TheLevelBarsMoveWhenTheToneIsHeardNotWhenItIsMade) {
    // A silence, then the tone, 10 ms before the end of a measuring period of both meters (200 ms
    // and 100 ms of the stream, counted from its start): the bars can move as soon as 10 ms of
    // the tone are heard.
    const fs::path wav = Folder / "late-tone.wav";
    const unsigned rate = 44100;
    const std::size_t silent = 11 * (rate / 5) - rate / 100;
    const auto tone = Sine(1000, 0.5, rate);
    WriteWav(wav, rate, 2, 16, 5 * rate, [&](std::size_t frame, unsigned channel) {
        return frame < silent ? 0.0 : tone(frame, channel);
    });
    PlaylistEntry e = Row(1, "late", "tone");
    e.Path = wav.string();
    Form->Playlist().Append(e);

    struct Bar {
        const char* Name;
        LevelGauge* Gauge;
        std::optional<Clock::time_point> MovedAt;
    };
    std::vector<Bar> bars = {{"VU", Form->BalVU, {}}, {"PPM", Form->BalPPM, {}}};
    MonitorRecorder& rec = MonitorRecorder::Shared();
    const std::size_t mark = rec.FrameCount();
    Form->ShowItem(0);
    Form->Guard([&] { Form->LwDblClick(); });

    // The first moment the tone is in what the sink's monitor has given us, and the first moment
    // each bar shows a level, looked at as often as the window's events allow.
    std::optional<Clock::time_point> heardAt;
    std::size_t cursor = mark;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && !(heardAt && bars[0].MovedAt && bars[1].MovedAt)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const auto now = Clock::now();
        for (Bar& bar : bars)
            if (!bar.MovedAt && bar.Gauge->value() > 0)
                bar.MovedAt = now;
        if (!heardAt) {
            const auto recorded = rec.Since(cursor);
            if (FirstLoudFrame(recorded, 0.01) != SIZE_MAX)
                heardAt = now;
            else
                cursor += recorded.size() / 2;
        }
    }
    Form->btnStop->click();
    ASSERT_TRUE(heardAt) << "the tone is heard";
    for (const Bar& bar : bars) {
        SCOPED_TRACE(bar.Name);
        ASSERT_TRUE(bar.MovedAt) << "the bar moves";
        const auto lead = std::chrono::duration_cast<std::chrono::milliseconds>(*heardAt - *bar.MovedAt);
        // The monitor's recorder gives us the tone some milliseconds after the sink played it;
        // made 10 ms into the tone, the bars would move as long before that as the server holds
        // (here some 50 ms).
        EXPECT_LT(lead.count(), 10) << "the bar moved " << lead.count() << " ms before the tone was heard";
    }
}

// Paused, the bars stand still; stopped then, they fall, as the silence after the stop comes.
TEST_F(LevelsHeardTest, PausedTheBarsStandStillAndStoppedThenTheyFall) {
    const fs::path wav = Folder / "tone.wav";
    WriteWav(wav, 44100, 2, 16, 10 * 44100, Sine(1000, 0.5, 44100));
    PlaylistEntry e = Row(1, "tone", "tone");
    e.Path = wav.string();
    Form->Playlist().Append(e);
    Form->ShowItem(0);
    Form->Guard([&] { Form->LwDblClick(); });
    ASSERT_TRUE(WaitUntil([&] { return Form->BalVU->value() > 0; }));
    Form->btnPause->click();
    ASSERT_TRUE(Form->Player->Paused());
    WaitUntil([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_GT(Form->BalVU->value(), 0) << "paused, the bars stand still";
    Form->btnStop->click();
    EXPECT_TRUE(WaitUntil([&] { return Form->BalVU->value() == 0; }, std::chrono::seconds(10)))
        << "stopped, the bars fall";
}

} // namespace
} // namespace kelvaton::test
