#include "app/DesktopBus.h"

#include "app/BusCalls.h"
#include "app/InstanceAdaptor.h"
#include "app/MprisPlayer.h"
#include "app/MprisRoot.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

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
    IsOwner = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

PlayerName::~PlayerName() {
    if (IsOwner)
        Bus.interface()->unregisterService(PlayerServiceName);
}

bool HandOver(QDBusConnection bus, const QStringList& paths) {
    QDBusMessage call = QDBusMessage::createMethodCall(PlayerServiceName, PlayerObjectPath, InstanceInterface,
                                                       QStringLiteral("Open"));
    call << paths;
    // The running program answers at once and does the work afterwards.
    return bus.call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

DesktopBus::DesktopBus(TForm1& form, QDBusConnection bus)
    : Bus(std::move(bus)), Exported(std::make_unique<QObject>()) {
    new MprisRoot(Exported.get(), form);
    PlayerInterface = new MprisPlayer(Exported.get(), form, Bus);
    new InstanceAdaptor(Exported.get(), form);
    Bus.registerObject(PlayerObjectPath, Exported.get());
}

DesktopBus::~DesktopBus() {
    Bus.unregisterObject(PlayerObjectPath);
}

} // namespace kelvaton
