// The sound connections' own client configuration: which of the user's files it reads, the text it
// is made of, and that a connection made after it copies its blocks and still honours the user's
// settings.

#include "platform/PulseConnection.h"
#include "platform/SoundClientSettings.h"
#include "platform/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace kelvaton::test {
namespace {

EnvironmentLookup FakeEnvironment(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "\n";
}

TEST(SoundClientSettings, TheUsersFilesAreTheOnesTheLibraryWouldRead) {
    TempDir dir;
    const fs::path named = dir / "named.conf";
    Touch(named);
    Touch(dir / "named.conf.d" / "20-b.conf");
    Touch(dir / "named.conf.d" / "10-a.conf");
    Touch(dir / "named.conf.d" / "readme.txt");
    const fs::path xdgFile = dir / "xdg" / "pulse" / "client.conf";
    Touch(xdgFile);
    const fs::path homeFile = dir / "home" / ".config" / "pulse" / "client.conf";
    Touch(homeFile);
    const fs::path pathFile = dir / "path" / "client.conf";
    Touch(pathFile);
    const std::vector<fs::path> system =
        fs::exists("/etc/pulse/client.conf") ? ClientConfigFiles(FakeEnvironment({})) : std::vector<fs::path>{};

    const struct {
        const char* Case;
        std::map<std::string, std::string> Env;
        std::vector<fs::path> Want;
    } cases[] = {
        {"the named file wins, then its folder's .conf files by name",
         {{"PULSE_CLIENTCONFIG", named.string()}, {"XDG_CONFIG_HOME", (dir / "xdg").string()}},
         {named, dir / "named.conf.d" / "10-a.conf", dir / "named.conf.d" / "20-b.conf"}},
        {"a named file is read even when it is missing", {{"PULSE_CLIENTCONFIG", (dir / "gone").string()}},
         {dir / "gone"}},
        {"the configuration path comes before the user's folders",
         {{"PULSE_CONFIG_PATH", (dir / "path").string()}, {"XDG_CONFIG_HOME", (dir / "xdg").string()}},
         {pathFile}},
        {"the desktop's configuration folder", {{"XDG_CONFIG_HOME", (dir / "xdg").string()}, {"HOME", (dir / "home").string()}},
         {xdgFile}},
        {"the home folder's", {{"HOME", (dir / "home").string()}}, {homeFile}},
        {"no user file: the system's", {{"HOME", (dir / "nobody").string()}}, system},
        {"an empty variable counts as unset", {{"PULSE_CLIENTCONFIG", ""}, {"HOME", (dir / "home").string()}},
         {homeFile}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        EXPECT_EQ(ClientConfigFiles(FakeEnvironment(c.Env)), c.Want);
    }
}

TEST(SoundClientSettings, TheConfigurationReadsTheUsersFilesThenSwitchesSharedMemoryOff) {
    EXPECT_EQ(CopyingClientConfig({"/etc/pulse/client.conf", "/home/me/my settings.conf"}),
              "# This program's sound connections: the user's settings, then its own.\n"
              ".include /etc/pulse/client.conf\n"
              ".include /home/me/my settings.conf\n"
              "enable-shm = no\n");
    // A name the directive cannot carry would read as another setting, or as a different file.
    EXPECT_EQ(CopyingClientConfig({"/a\nenable-shm = yes", " /b", ""}),
              "# This program's sound connections: the user's settings, then its own.\n"
              "enable-shm = no\n");
}

// libpulse maps its shared memory pool as an in-memory file of its own name.
bool SharedMemoryMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("memfd:pulseaudio") != std::string::npos || line.find("/pulse-shm-") != std::string::npos)
            return true;
    return false;
}

TEST(SoundClientSettings, AConnectionMadeAfterwardsCopiesAndHonoursTheUsersSettings) {
    const char* server = std::getenv("PULSE_SERVER");
    ASSERT_NE(server, nullptr) << "the test command starts a private sound server";
    {
        PulseConnection before("kelvaton-test");
        ASSERT_EQ(before.Connect(), 0u);
        EXPECT_TRUE(SharedMemoryMapped()) << "the library shares memory by default";
    }
    // The server is now known only from the user's own file: a connection that did not read it
    // would look in an empty runtime folder and find nothing.
    TempDir dir;
    const fs::path user = dir / "client.conf";
    std::ofstream(user) << "default-server = " << server << "\nautospawn = no\n";
    // Put back when the test ends: the later tests of this program play on the test command's server.
    const ScopedEnv config("PULSE_CLIENTCONFIG", user.c_str());
    const ScopedEnv runtime("PULSE_RUNTIME_PATH", dir.path().c_str());
    const ScopedEnv noServer("PULSE_SERVER", nullptr);

    ASSERT_TRUE(PreferCopyingSoundTransport());
    PulseConnection after("kelvaton-test");
    EXPECT_EQ(after.Connect(), 0u);
    EXPECT_TRUE(after.Good());
    EXPECT_FALSE(SharedMemoryMapped());
}

} // namespace
} // namespace kelvaton::test
