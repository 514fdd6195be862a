#pragma once
// Render chain for one sound device, over GStreamer:
//
//     appsrc (caps of the stream, block=true, bounded bytes) ! audioconvert ! audioresample ! SINK
//
// SINK is the system's default output (pulsesink, which a PipeWire desktop serves as well; the
// generic autoaudiosink only where pulsesink is missing, because it silently falls back to a dummy
// sink when no sound server answers) or the sink of a device found by its display name.
//
// Buffers are pushed without time stamps, so the device plays them back to back at its own pace;
// how far ahead of the ear the chain runs is bounded by QueueBytes (in the appsrc) plus the sink's
// buffer time. Keep both small so a change upstream is heard at once.
//
// Threads:
//   * Open, Play, Pause, Stop, destructor: the owner's control thread. Stop and the destructor
//     release a Push() blocked on a full queue and wait for GStreamer's threads;
//   * Push: the owner's render thread (one thread at a time); blocks while the queue is full;
//   * QueuedFrames: any thread (the owner's render thread, between pushes); waits for a state change
//     in progress;
//   * the chain's streaming thread and the sound server client's I/O thread ("threaded-ml", which
//     sends what the sink writes) run at the raised priority of ThreadPriority.h;
//   * OnFailure: any thread (bus sync handler, usually GStreamer's streaming thread). It must only
//     record or post; calling into the chain from it deadlocks.
//
// Locks (private), in nesting order:
//   * StateMutex: held by Play, Pause and Stop across the state change and by QueuedFrames while it
//     reads the device's count of what it played (the sink drops its device on the way to NULL);
//     never held while pushing, so a Stop is never kept waiting by a blocked Push;
//   * ErrorMutex guards the last error recorded while opening or starting; taken by the bus handler
//     and the control thread; no callback runs under it; nothing nests inside it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvaton {

// What the device is given: interleaved integer PCM, little-endian, 8-bit unsigned or 16/24/32-bit
// signed. ChannelMask 0 = the usual layout for the channel count (mono, plain stereo, …).
struct RenderFormat {
    std::uint32_t Channels = 2;
    std::uint32_t SampleRate = 44100;
    std::uint32_t Bits = 16; // container bits: 8, 16, 24 or 32
    std::uint32_t ChannelMask = 0;
    bool operator==(const RenderFormat&) const = default;
};

struct RenderOptions {
    std::size_t QueueBytes = 4096;        // appsrc bound; 0 = unbounded (not recommended)
    std::int64_t BufferTimeUs = 40'000;   // the device's ring buffer
    std::int64_t LatencyTimeUs = 10'000;  // the device's period
    // When not empty: the pipeline's name in GStreamer's debug output, and its graph is written as
    // a .dot file once the device is open (when GST_DEBUG_DUMP_DOT_DIR is set).
    std::string DebugName;
};

// Display names of the sound outputs the system offers (GStreamer's "Audio/Sink" devices), in the
// order the system lists them. Empty when there are none or no sound server answers. Any thread;
// blocks while the system is probed (typically a few milliseconds).
std::vector<std::string> SoundOutputDevices();

class RenderChain {
public:
    struct Callbacks {
        // Any thread: the running chain failed. deviceLost: the failure came from the device (sound
        // server gone, device unplugged) rather than from the conversion elements.
        std::function<void(const std::string& text, std::uint32_t code, bool deviceLost)> OnFailure;
    };

    // Builds the chain and opens the device (connects to the sound server). deviceName empty = the
    // default output; otherwise a name from SoundOutputDevices(). Throws ChainError:
    //   "Can't build DirectShow graph." (code 0) when a core element is missing;
    //   "Can't create audio render filter." (code 0) when no device has that name;
    //   "Can't render audio output." with GStreamer's code when the device cannot be opened.
    static std::unique_ptr<RenderChain> Open(const std::string& deviceName, const RenderFormat& format,
                                             const RenderOptions& options, Callbacks callbacks);
    ~RenderChain();
    RenderChain(const RenderChain&) = delete;
    RenderChain& operator=(const RenderChain&) = delete;

    // Starts (or resumes) the device. Throws ChainError("Can't start render.", code) on failure,
    // leaving the chain stopped. After a failure (device lost) Play() reopens the device.
    void Play();
    // Holds the device at once; queued data stays and plays on Play().
    void Pause();
    // Stops the device and drops everything queued; a blocked Push() returns false.
    void Stop();
    bool IsPlaying() const;

    // Render thread. Copies the bytes into the chain; blocks while the queue is full. False when the
    // chain is stopped or has failed (the data is dropped).
    bool Push(const void* data, std::size_t bytes);

    // Any thread: frames pushed since the device was opened that it has not played yet (waiting in
    // the chain or in the sound server; below 0 when the device ran dry and played silence).
    // nullopt when the sink cannot tell (not an audio sink of GStreamer's audio base class) or has
    // played nothing yet.
    std::optional<std::int64_t> QueuedFrames() const;

private:
    struct Impl;
    explicit RenderChain(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> P;
};

} // namespace kelvaton
