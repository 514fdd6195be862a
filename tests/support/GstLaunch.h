#pragma once
// Runs a gst-launch-1.0 command line (the tests' way of making and decoding reference files with
// GStreamer's own tools). gst-launch itself now and then never finishes a short pipeline (its
// parser's and the type finder's tasks both left waiting, seen with AIFF on a loaded machine): such
// a run is stopped after a generous time and run again, so that a hang of the tool is not taken for
// a fault of ours, and a command that keeps hanging still fails the test instead of the whole suite.

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace kelvaton::test {

// command begins with "gst-launch-1.0"; the result is std::system's, 0 when the command succeeded.
inline int RunGstLaunch(const std::string& command) {
    constexpr int Attempts = 3;
    constexpr int TimedOut = 124; // timeout(1)'s status for a command it had to stop
    const std::string limited = "timeout -k 5 120 " + command;
    int result = 0;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        result = std::system(limited.c_str());
        if (!WIFEXITED(result) || WEXITSTATUS(result) != TimedOut)
            break;
    }
    return result;
}

} // namespace kelvaton::test
