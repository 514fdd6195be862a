#pragma once
// A main window on the private session bus of the test command (KELVATON_SESSION_BUS, started
// with the private sound server): the window's interfaces on a connection of its own, owning the
// player's name for the test only, and the real dbus-send to drive them from outside.

#include "WindowFixture.h"
#include "app/BusCalls.h"
#include "app/DesktopBus.h"
#include "platform/SoundTestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <memory>
#include <string>

namespace kelvaton::test {

class BusTest : public WindowTest {
protected:
    QString Address;
    QString ConnectionName;
    std::unique_ptr<PlayerName> Name;
    std::unique_ptr<DesktopBus> Desktop;

    void SetUp() override {
        Address = qEnvironmentVariable("KELVATON_SESSION_BUS");
        if (Address.isEmpty())
            GTEST_SKIP() << "needs the private session bus (source scripts/sound-server.sh)";
        KELVATON_REQUIRE_SOUND_SERVER();
        OpenWindow();
        static int connections = 0;
        ConnectionName = QStringLiteral("kelvaton-window-%1").arg(++connections);
        QDBusConnection bus = QDBusConnection::connectToBus(Address, ConnectionName);
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
        Name = std::make_unique<PlayerName>(bus);
        ASSERT_TRUE(Name->Owned()) << "another program holds the player's name on the test bus";
        Desktop = std::make_unique<DesktopBus>(*Form, bus);
    }
    // The window the bus is given; a fixture that needs the world otherwise at start opens its own.
    virtual void OpenWindow() {
        Open();
        Form->show();
    }
    void TearDown() override {
        if (Form)
            Form->Timer1->stop();
        Desktop.reset();
        Name.reset();
        if (!ConnectionName.isEmpty())
            QDBusConnection::disconnectFromBus(ConnectionName);
    }

    struct Reply {
        bool Ok = false;
        std::string Text; // what dbus-send printed (the reply, or the error)
    };
    // Runs a program to its end while the window goes on answering the bus.
    Reply Run(const QString& program, const QStringList& arguments, const QString& folder = {}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", Address);
        process.setProcessEnvironment(env);
        if (!folder.isEmpty())
            process.setWorkingDirectory(folder);
        process.start(program, arguments);
        const bool ended = WaitUntil([&] { return process.state() == QProcess::NotRunning; });
        if (!ended)
            process.kill();
        process.waitForFinished();
        Reply r;
        r.Ok = ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        r.Text = (process.readAllStandardOutput() + process.readAllStandardError()).toStdString();
        return r;
    }
    // dbus-send to the player's object: METHOD (interface.member) with dbus-send's typed arguments.
    Reply Send(const QString& method, const QStringList& arguments = {}) {
        return Run("dbus-send", QStringList{"--bus=" + Address, "--print-reply",
                                            "--dest=" + PlayerServiceName, PlayerObjectPath, method} +
                                    arguments);
    }
    Reply Call(const QString& member, const QStringList& arguments = {}) {
        return Send(PlayerInterface + "." + member, arguments);
    }
    std::string Get(const QString& property, const QString& interface = PlayerInterface) {
        return Send("org.freedesktop.DBus.Properties.Get", {"string:" + interface, "string:" + property})
            .Text;
    }
    Reply Set(const QString& property, const QString& variant) {
        return Send("org.freedesktop.DBus.Properties.Set",
                    {"string:" + PlayerInterface, "string:" + property, variant});
    }
};

} // namespace kelvaton::test
