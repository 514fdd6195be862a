#pragma once
// How this program's connections to the sound server carry the sound.
//
// By default libpulse hands each written block to the server in shared memory, and the server
// answers every block with a message that it has let the block go. At our block rate that is some
// forty extra wake-ups a second of the device thread, and of the server, for nothing: a block is a
// few kilobytes, which the connection's socket carries as cheaply as the message that would free
// it. So the program asks libpulse to copy instead. The library takes that choice only from its
// client configuration file, read whenever a connection is made; this unit gives the process a
// configuration of its own that first reads the user's (the same files the library would read)
// and then switches shared memory off.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvaton {

// Reads one environment variable; empty when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The client configuration files libpulse reads, in its order: the file the environment names, or
// the user's own file when there is one, or the system's; then that file's ".d" folder's "*.conf"
// files in name order.
std::vector<std::filesystem::path> ClientConfigFiles(const EnvironmentLookup& env);

// A client configuration that reads `files` in order and then switches shared memory off. A path
// that cannot be written on one line is left out.
std::string CopyingClientConfig(const std::vector<std::filesystem::path>& files);

// Call once at program start, before any thread is started and before the first connection: every
// connection the process opens afterwards copies its blocks. The configuration is kept in an
// anonymous in-memory file the process holds open to its end; nothing is written to the disk.
// Returns false, and changes nothing, when that file cannot be made: connections then share memory
// as before, which only costs more.
bool PreferCopyingSoundTransport();

} // namespace kelvaton
