// Two copies of the real program started at the same moment, ten times over: each time one window
// stays, the other copy hands its file over and ends, and the file is on the list and plays there.
// The copies run on the private session bus and sound server of the test command.

#include "WindowFixture.h"
#include "app/BusCalls.h"
#include "platform/SoundTestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

namespace kelvaton::test {
namespace {

namespace fs = std::filesystem;

class InstancePairsTest : public ::testing::Test {
protected:
    TempDir Folder;
    QString Address;
    QString ConnectionName = QStringLiteral("kelvaton-pairs-test");

    void SetUp() override {
        Address = qEnvironmentVariable("KELVATON_SESSION_BUS");
        if (Address.isEmpty())
            GTEST_SKIP() << "needs the private session bus (source scripts/sound-server.sh)";
        KELVATON_REQUIRE_SOUND_SERVER();
        // The program in a folder of its own, so its state files stay in the test's folder.
        fs::create_directories(Folder / "app");
        fs::copy_file(KELVATON_EXE, Folder / "app" / "kelvaton");
        fs::permissions(Folder / "app" / "kelvaton", fs::perms::owner_all, fs::perm_options::add);
    }
    void TearDown() override { QDBusConnection::disconnectFromBus(ConnectionName); }

    QDBusConnection Bus() { return QDBusConnection::connectToBus(Address, ConnectionName); }

    std::unique_ptr<QProcess> Start(const fs::path& file) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", Address);
        env.insert("XDG_DATA_HOME", QString::fromStdString((Folder / "data").string()));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QString::fromStdString((Folder / "app" / "kelvaton").string()),
                       {QString::fromStdString(file.string())});
        return process;
    }

    // The player's Metadata as dbus-send prints it.
    std::string Metadata() {
        QProcess send;
        send.start("dbus-send",
                   {"--bus=" + Address, "--print-reply", "--dest=" + PlayerServiceName, PlayerObjectPath,
                    "org.freedesktop.DBus.Properties.Get", "string:" + PlayerInterface, "string:Metadata"});
        send.waitForFinished();
        return send.readAllStandardOutput().toStdString();
    }
};

TEST_F(InstancePairsTest, TwoCopiesStartedTogetherGiveOneWindowWithBothFiles) {
    for (int pair = 0; pair < 10; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        const std::array<fs::path, 2> files = {Folder / ("a" + std::to_string(pair) + ".wav"),
                                               Folder / ("b" + std::to_string(pair) + ".wav")};
        for (const fs::path& f : files)
            WriteSineWav(f, 44100, 2, 16, 2, 440, 0.2);
        std::array<std::unique_ptr<QProcess>, 2> copies = {Start(files[0]), Start(files[1])};

        // One copy hands over and ends; a second window would keep both running.
        const auto ended = [&] {
            for (const auto& c : copies)
                if (c->state() == QProcess::NotRunning)
                    return true;
            return false;
        };
        const bool oneEnded = WaitUntil(ended, std::chrono::seconds(40));
        const int later = copies[0]->state() == QProcess::NotRunning ? 0 : 1;
        const int first = 1 - later;
        if (oneEnded) {
            EXPECT_EQ(copies[later]->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(copies[later]->exitCode(), 0) << copies[later]->readAll().toStdString();
            EXPECT_EQ(copies[first]->state(), QProcess::Running) << copies[first]->readAll().toStdString();
            // The handed file is the second row and is played: the current row is it.
            const std::string wanted = "file://" + files[static_cast<std::size_t>(later)].string();
            std::string metadata;
            EXPECT_TRUE(WaitUntil([&] {
                metadata = Metadata();
                return metadata.find(wanted) != std::string::npos &&
                       metadata.find("/org/kelvaton/Track/1\"") != std::string::npos;
            })) << metadata;
        } else {
            ADD_FAILURE() << "both copies kept running: two windows";
        }
        for (auto& c : copies) {
            c->terminate();
            c->waitForFinished();
        }
        // The next pair starts with the name free.
        ASSERT_TRUE(
            WaitUntil([&] { return !Bus().interface()->isServiceRegistered(PlayerServiceName).value(); }));
        if (!oneEnded)
            return; // one failing pair says it; the others would take long to say the same
    }
}

} // namespace
} // namespace kelvaton::test
