/*
 * Reduces three event sources (the "Ready" signal, a change of the name's owner and a timer) to
 * one remembered outcome. Each goes through Happened(), which keeps the first and ends the loop
 * Wait() runs.
 */
#include "app/FirstCopyWatch.h"

#include "app/BusCalls.h"

#include <QDBusServiceWatcher>

namespace kelvaton {

FirstCopyWatch::FirstCopyWatch(QDBusConnection bus) : Bus(std::move(bus)) {
    Bus.connect(PlayerServiceName, PlayerObjectPath, InstanceInterface, QStringLiteral("Ready"), this,
                SLOT(OnReady()));
    auto* owner =
        new QDBusServiceWatcher(PlayerServiceName, Bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &FirstCopyWatch::OnOwnerChanged);
    Limit.setSingleShot(true);
    connect(&Limit, &QTimer::timeout, this, [this] { Happened(Outcome::TimedOut); });
}

FirstCopyWatch::~FirstCopyWatch() {
    Bus.disconnect(PlayerServiceName, PlayerObjectPath, InstanceInterface, QStringLiteral("Ready"), this,
                   SLOT(OnReady()));
}

FirstCopyWatch::Outcome FirstCopyWatch::Wait(std::chrono::milliseconds limit) {
    // An outcome that came before this call is returned at once; quitting a loop not yet running
    // has no effect, so entering it now would lose that wake-up.
    if (!Seen) {
        Limit.start(limit);
        Loop.exec();
        Limit.stop();
    }
    // Cleared for the next Wait(), so one signal answers one wait.
    Seen = false;
    const Outcome what = What;
    What = Outcome::TimedOut;
    return what;
}

void FirstCopyWatch::OnReady() {
    Happened(Outcome::Ready);
}

void FirstCopyWatch::OnOwnerChanged() {
    Happened(Outcome::OwnerChanged);
}

void FirstCopyWatch::Happened(Outcome outcome) {
    if (Seen)
        return; // the first thing that happened counts
    Seen = true;
    What = outcome;
    Loop.quit();
}

} // namespace kelvaton
