/*
 * Claims the player's bus name, exports the window's interfaces, and passes a later start's paths
 * to the copy that owns the name. The claim is made once, in PlayerName's constructor; a copy that
 * fails to get the name can call HandOver. That function repeats its call for as long as the owner
 * is still starting, using FirstCopyWatch to sleep between attempts. DesktopBus is the other end:
 * its "Ready" signal wakes such a waiting copy.
 */
#include "app/DesktopBus.h"

#include "app/BusCalls.h"
#include "app/FirstCopyWatch.h"
#include "app/InstanceAdaptor.h"
#include "app/MprisPlayer.h"
#include "app/MprisRoot.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <chrono>

namespace kelvaton {

std::optional<QDBusConnection> SessionBus() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

PlayerName::PlayerName(QDBusConnection bus) : Bus(std::move(bus)) {
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        Bus.interface()->registerService(PlayerServiceName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    // A failed call counts as not owning the name, just like a name that is already taken.
    IsOwner = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

PlayerName::~PlayerName() {
    if (IsOwner)
        Bus.interface()->unregisterService(PlayerServiceName);
}

HandOverResult HandOver(QDBusConnection bus, const QStringList& paths) {
    // Listening before the first call: a "Ready" sent between the call and the wait is not missed.
    FirstCopyWatch firstCopy(bus);
    QDBusMessage call = QDBusMessage::createMethodCall(PlayerServiceName, PlayerObjectPath, InstanceInterface,
                                                       QStringLiteral("Open"));
    call << paths;
    // A start that loads a long list takes a while; one that takes longer than this hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each pass makes one call; only a "Ready" signal leads to another pass.
    for (;;) {
        // The running program answers at once and does the work afterwards.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return HandOverResult::Handed;
        const QString error = reply.errorName();
        if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            return HandOverResult::OwnerGone;
        // The owner is there but its object is not yet: it is still starting.
        const bool starting = error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
                              error == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
                              error == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod");
        // The deadline covers all passes together: if "Ready" comes after 12 s, a further wait
        // gets at most 18 s.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Any other error, such as a call that timed out, ends the attempt without a retry.
        if (!starting || left.count() <= 0)
            return HandOverResult::NoAnswer;
        switch (firstCopy.Wait(left)) {
        case FirstCopyWatch::Outcome::Ready:
            break; // call again
        case FirstCopyWatch::Outcome::OwnerChanged:
            return HandOverResult::OwnerGone;
        case FirstCopyWatch::Outcome::TimedOut:
            return HandOverResult::NoAnswer;
        }
    }
}

DesktopBus::DesktopBus(TForm1& form, QDBusConnection bus)
    : Bus(std::move(bus)), Exported(std::make_unique<QObject>()) {
    // The adaptors attach themselves to Exported as its children, which also deletes them, so no
    // pointer is kept here except the player's.
    new MprisRoot(Exported.get(), form);
    PlayerInterface = new MprisPlayer(Exported.get(), form, Bus);
    new InstanceAdaptor(Exported.get(), form);
    Bus.registerObject(PlayerObjectPath, Exported.get());
    // Sent last, because a waiting copy calls Open as soon as it hears this, and the object must
    // already be registered.
    Bus.send(QDBusMessage::createSignal(PlayerObjectPath, InstanceInterface, QStringLiteral("Ready")));
}

DesktopBus::~DesktopBus() {
    Bus.unregisterObject(PlayerObjectPath);
}

} // namespace kelvaton
