/*
 * Builds a libpulse client configuration in memory that includes the user's usual files and ends
 * by turning shared memory off, then points the process's environment at it. The file list is
 * worked out first, from the environment as it stands, because the last step overwrites the very
 * variable that the lookup consults first. Lookups go through a passed-in function, so the choice
 * of files can be run against any set of values.
 */
#include "platform/SoundClientSettings.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace kelvaton {
namespace {

constexpr const char* ConfigVariable = "PULSE_CLIENTCONFIG";
constexpr const char* SystemConfig = "/etc/pulse/client.conf";

std::optional<std::string> SetValue(const EnvironmentLookup& env, const char* name) {
    std::optional<std::string> v = env(name);
    // A variable set to nothing counts as unset, so the lookup falls through to the next
    // candidate.
    if (v && v->empty())
        v.reset();
    return v;
}

// The user's own file, where libpulse looks for it.
std::optional<std::filesystem::path> UserConfig(const EnvironmentLookup& env) {
    if (const auto dir = SetValue(env, "PULSE_CONFIG_PATH"))
        return std::filesystem::path(*dir) / "client.conf";
    if (const auto config = SetValue(env, "XDG_CONFIG_HOME"))
        return std::filesystem::path(*config) / "pulse" / "client.conf";
    if (const auto home = SetValue(env, "HOME"))
        return std::filesystem::path(*home) / ".config" / "pulse" / "client.conf";
    return std::nullopt;
}

void AddDropIns(const std::filesystem::path& file, std::vector<std::filesystem::path>& out) {
    std::error_code ec;
    std::vector<std::filesystem::path> dropIns;
    // With no such folder the constructor sets ec and the loop never runs, so nothing is added.
    for (std::filesystem::directory_iterator it(file.string() + ".d", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() == ".conf" && it->is_regular_file(ec))
            dropIns.push_back(it->path());
    }
    // Directory iteration has no defined order; sorting puts 10-a.conf before 20-b.conf, so the
    // later name is also included later.
    std::sort(dropIns.begin(), dropIns.end());
    out.insert(out.end(), dropIns.begin(), dropIns.end());
}

} // namespace

std::vector<std::filesystem::path> ClientConfigFiles(const EnvironmentLookup& env) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    std::filesystem::path chosen;
    if (const auto named = SetValue(env, ConfigVariable)) {
        // Taken without checking that it exists, unlike the two candidates below.
        chosen = *named;
    } else if (const auto user = UserConfig(env); user && std::filesystem::exists(*user, ec)) {
        chosen = *user;
    } else if (std::filesystem::exists(SystemConfig, ec)) {
        chosen = SystemConfig;
    } else {
        return files;
    }
    files.push_back(chosen);
    AddDropIns(chosen, files);
    return files;
}

std::string CopyingClientConfig(const std::vector<std::filesystem::path>& files) {
    std::string text = "# This program's sound connections: the user's settings, then its own.\n";
    for (const std::filesystem::path& f : files) {
        const std::string p = f.string();
        // The directive takes the rest of its line, trimmed.
        if (p.empty() || p.find_first_of("\n\r") != std::string::npos || p.front() == ' ' ||
            p.back() == ' ' || p.front() == '\t' || p.back() == '\t')
            continue;
        text += ".include " + p + "\n";
    }
    // Comes after the includes: a later assignment replaces an earlier one, so "enable-shm = yes"
    // in a user's file does not win.
    text += "enable-shm = no\n";
    return text;
}

bool PreferCopyingSoundTransport() {
    const EnvironmentLookup env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const std::string text = CopyingClientConfig(ClientConfigFiles(env));
    // Not closed on exec: a program this one starts inherits the variable, and with it the file
    // the variable names.
    const int fd = memfd_create("kelvaton-client.conf", 0);
    if (fd < 0)
        return false;
    // write may take only part of the text, so done moves on by what was taken until all is in.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    // Replaces any earlier value, and only once the file is complete, so a failure above leaves
    // the environment untouched.
    if (setenv(ConfigVariable, name.c_str(), 1) != 0) {
        close(fd);
        return false;
    }
    return true; // the file stays open for the process's lifetime
}

} // namespace kelvaton
