#pragma once
// A shown, active main window at full master volume, with rows of tones the test writes, driven by
// keys and the mouse as a person drives it and heard at the private sound server's monitor.

#include "WindowFixture.h"
#include "platform/SoundTestSupport.h"

#include <QApplication>
#include <QSlider>
#include <QTest>

namespace kelvaton::test {

inline constexpr unsigned Rate = 44100;

// A key pressed and released on a widget, through the window's shortcuts as a real one goes. Without
// a text of its own: Qt's test helper knows none for the media keys.
inline void PressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::sendKeyEvent(QTest::Click, widget, key, QString(), modifiers);
}

class PersonTest : public WindowTest {
protected:
    void SetUp() override {
        KELVATON_REQUIRE_SOUND_SERVER();
        Open();
        Form->show();
        // Window shortcuts only work in the active window.
        QApplication::setActiveWindow(Form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        Form->trkMasterVol->setValue(-100); // the tones at full level
    }
    void TearDown() override {
        if (Form)
            Form->Timer1->stop();
    }
    // A row of a sine WAV file.
    void AddTone(const std::string& name, double seconds, double frequency) {
        WriteSineWav(Folder / name, Rate, 2, 16, seconds, frequency, 0.5);
        AddFile(name);
    }
    void AddFile(const std::string& name) {
        PlaylistEntry e = Row(Form->Playlist().Count() + 1, name, "Song");
        e.Path = (Folder / name).string();
        Form->Playlist().Append(e);
    }
    void Play(int row) {
        Form->ShowItem(row);
        Form->Guard([&] { Form->LwDblClick(); });
    }
    // Waits until the latest 0.1 s recorded from `from` on carry the tone clearly.
    static bool Hears(MonitorRecorder& rec, double frequency, std::size_t from) {
        return rec.WaitFor([&](const std::vector<std::int16_t>& all) {
            const std::size_t frames = all.size() / 2;
            if (frames < from + 4410)
                return false;
            return ToneAmplitude(all, 0, frequency, Rate, frames - 4410, frames) > 0.2;
        });
    }
};

} // namespace kelvaton::test
