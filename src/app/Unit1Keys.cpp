// TForm1: the window's keys, wherever the focus is in it: Ctrl+Right and Ctrl+Left play the next
// and the previous row in the order of play, and the keyboard's media keys work while the window
// has the focus (the desktop's own media-key handling reaches the player over the session bus).
// The list's own keys are in ListRowsInput.

#include "app/Unit1.h"

#include <QKeySequence>
#include <QShortcut>

namespace kelvaton {

void TForm1::SetUpKeys() {
    const auto key = [this](const QKeySequence& sequence, void (TForm1::*handler)()) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this,
                [this, handler] { Guard([&] { (this->*handler)(); }); });
    };
    // An edit box keeps Ctrl+arrows for moving by words: it takes them before the window does.
    key(QKeySequence(Qt::CTRL | Qt::Key_Right), &TForm1::NextClick);
    key(QKeySequence(Qt::CTRL | Qt::Key_Left), &TForm1::PrevClick);
    key(QKeySequence(Qt::Key_MediaNext), &TForm1::NextClick);
    key(QKeySequence(Qt::Key_MediaPrevious), &TForm1::PrevClick);
    key(QKeySequence(Qt::Key_MediaStop), &TForm1::btnStopClick);
    key(QKeySequence(Qt::Key_MediaTogglePlayPause), &TForm1::PlayPauseKey);
    key(QKeySequence(Qt::Key_MediaPlay), &TForm1::PlayPauseKey);
    key(QKeySequence(Qt::Key_MediaPause), &TForm1::MediaPauseKey);
}

void TForm1::MediaPauseKey() {
    if (Player->Enabled() && !Player->Paused())
        btnPauseClick();
}

} // namespace kelvaton
