#pragma once
// The sound server's outputs (sinks) and its default one, followed for the window's "Sound output"
// menu. The server's change events wait in the connection until the next Refresh() takes them, so
// following costs a round trip only when something changed.
//
// Thread: one thread at a time (the main window's); no thread or lock of its own. Refresh() blocks
// while the server is asked (typically a millisecond). No call throws; without a server the list is
// empty and every Refresh() tries to reach it again, at most once a second.

#include <memory>
#include <string>
#include <vector>

namespace kelvaton {

struct SoundOutput {
    std::string Name;        // the server's name of the sink
    std::string Description; // what people read; the name when the sink has none
    bool operator==(const SoundOutput&) const = default;
};

class SinkList {
public:
    SinkList();
    ~SinkList();
    SinkList(const SinkList&) = delete;
    SinkList& operator=(const SinkList&) = delete;

    // Takes the server's news; true when the outputs or the default changed since the last call
    // (the first call that reaches the server counts as a change).
    bool Refresh();
    // The last Refresh() reached the server (an empty list then means it has no output).
    bool Reached() const;
    // The outputs in the order the server lists them, as the last Refresh() found them.
    const std::vector<SoundOutput>& Outputs() const;
    // The server's name of its default output; empty when none.
    const std::string& DefaultName() const;
    // The output a window's choice names: by description first, then by name; null when none.
    const SoundOutput* Find(const std::string& choice) const;

private:
    struct Impl;
    std::unique_ptr<Impl> P;
};

} // namespace kelvaton
