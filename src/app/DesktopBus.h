#pragma once
// The player on the session bus: the name org.mpris.MediaPlayer2.kelvaton, and at
// /org/mpris/MediaPlayer2 the MPRIS2 interfaces (MprisRoot, MprisPlayer) and the hand-over of a
// second start (InstanceAdaptor). Without a session bus the program runs without all of it.
// Main thread only.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace kelvaton {

class TForm1;
class MprisPlayer;

// The user's session bus, when DBUS_SESSION_BUS_ADDRESS names one that answers. Never started on
// demand: with the variable unset nothing is tried, so a machine without a bus sees no delay.
std::optional<QDBusConnection> SessionBus();

// Owns the player's well-known name on a bus while alive. One program owns it at a time: the
// first start; a later start finds it owned and hands over (HandOver).
class PlayerName {
public:
    explicit PlayerName(QDBusConnection bus);
    ~PlayerName();
    PlayerName(const PlayerName&) = delete;
    PlayerName& operator=(const PlayerName&) = delete;
    bool Owned() const { return IsOwner; }

private:
    QDBusConnection Bus;
    bool IsOwner = false;
};

// A second start: hands the paths (absolute, see LocalPaths.h) to the program that owns the name,
// which adds and plays them and raises its window. A first copy still starting (its name owned, its
// object not yet there) is waited for, until it says it is ready.
enum class HandOverResult {
    Handed,    // the running program has the paths
    OwnerGone, // the name's owner ended meanwhile: the name may be taken now
    NoAnswer,  // the owner did not answer, or was not ready within the limit
};
HandOverResult HandOver(QDBusConnection bus, const QStringList& paths);

// Exports the window's interfaces at /org/mpris/MediaPlayer2 while alive, then says "Ready" for a
// later start waiting to hand over. Destroy before the window.
class DesktopBus {
public:
    DesktopBus(TForm1& form, QDBusConnection bus);
    ~DesktopBus();
    DesktopBus(const DesktopBus&) = delete;
    DesktopBus& operator=(const DesktopBus&) = delete;
    MprisPlayer& Player() { return *PlayerInterface; }

private:
    QDBusConnection Bus;
    std::unique_ptr<QObject> Exported; // the object at the path; the interfaces are its children
    MprisPlayer* PlayerInterface;
};

} // namespace kelvaton
