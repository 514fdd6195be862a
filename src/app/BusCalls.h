#pragma once
// What the bus interfaces share: a call from the bus runs the window's handler after the reply has
// gone, so a message box the handler opens ("Quit ?", "Not loaded songs !") never keeps the caller
// waiting; the handler runs through the window's error box as a click's would. Main thread only.

#include <QObject>
#include <QString>
#include <functional>

namespace kelvaton {

class TForm1;

// The D-Bus names the player is known by.
inline const QString PlayerServiceName = QStringLiteral("org.mpris.MediaPlayer2.kelvaton");
inline const QString PlayerObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
inline const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
inline const QString InstanceInterface = QStringLiteral("org.kelvaton.Instance");

// Queues action on the main thread's event queue; it runs under form.Guard and then calls after
// (when given). Dropped when context is destroyed first.
void RunLater(QObject* context, TForm1& form, std::function<void()> action, std::function<void()> after = {});

// Shows the window in front of the others, also when minimized.
void RaiseWindow(TForm1& form);

} // namespace kelvaton
