#pragma once
// Render chain for one sound device: a playback stream of the sound server's client library
// (libpulse: a pa_stream on a pa_threaded_mainloop; desktops running PipeWire serve the same
// interface). The stream is given the format of the blocks as they are (the server converts and
// resamples); its buffer is short (BufferTimeUs) and the server asks for more in pieces of
// RequestTimeUs, so the client wakes about once per block and back-pressure comes from the server.
// The server's request runs the feeder on the I/O thread, which writes what is ready there and
// then: no other thread is woken to write, and the library sends it without another wake.
//
// Threads:
//   * Open, SetFeeder, Play, Pause, Stop, destructor: the owner's control thread;
//   * the client library's own I/O thread ("out-device"), at the raised priority of
//     ThreadPriority.h, runs the library's callbacks: the feeder on the server's requests, and
//     otherwise only records and wakes;
//   * Feed: any other thread (runs the feeder there); Push: one writer thread of a chain without a
//     feeder; it blocks until the server has room, or the chain is stopped or has failed;
//   * OnFailure: the I/O thread. It must only record or post; calling into the chain from it
//     deadlocks.
//
// Locks: the client library's main-loop lock (pa_threaded_mainloop_lock) guards the connection,
// the stream and the flags below; every method takes it around its library calls and waits on its
// condition (pa_threaded_mainloop_wait), which the callbacks signal. The feeder runs under it, so
// the owner takes it before any lock its feeder takes (the owner's leaf locks) and never while its
// feeder's locks are held. The owner must not hold a lock that OnFailure's work takes while it calls
// Stop or the destructor (they wait for the I/O thread).

#include "platform/SoundDevice.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
    // What the server keeps buffered for the device (its target length), and the size of the
    // pieces it asks for (the device's period as this client sees it).
    std::int64_t BufferTimeUs = 70'000;
    std::int64_t RequestTimeUs = 23'000;
    // The stream's name as the server shows it (empty: "Kelvaton").
    std::string DebugName;
};

// Display names (descriptions) of the sound outputs the server offers, in the order it lists them.
// Empty when there are none or no sound server answers. Any thread; blocks while the server is
// asked (typically a millisecond).
std::vector<std::string> SoundOutputDevices();

class RenderChain : public SoundDevice {
public:
    struct Callbacks {
        // The client library's thread: the running stream failed. deviceLost: the server went away
        // or the device was removed (always so for this chain).
        std::function<void(const std::string& text, std::uint32_t code, bool deviceLost)> OnFailure;
    };

    // Connects to the sound server and makes the stream, held (not playing). deviceName empty =
    // the server's default output; otherwise a name matched against the outputs' descriptions,
    // then their names. Throws ChainError:
    //   "Can't build DirectShow graph." (code 0) when the format cannot be played at all;
    //   "Can't create audio render filter." (code 0) when no output has that name;
    //   "Can't render audio output." with the library's error code when no server answers or the
    //   stream cannot be made.
    static std::unique_ptr<RenderChain> Open(const std::string& deviceName, const RenderFormat& format,
                                             const RenderOptions& options, Callbacks callbacks);
    ~RenderChain() override;
    RenderChain(const RenderChain&) = delete;
    RenderChain& operator=(const RenderChain&) = delete;

    void SetFeeder(Feeder feeder) override;
    // Starts (or resumes) the device. Throws ChainError("Can't start render.", code) on failure.
    // After a failure (device lost) Play() connects again.
    void Play() override;
    // Holds the device at once; what it was given stays and plays on Play().
    void Pause() override;
    // Stops the device and drops everything it was given; a blocked Push() returns false and the
    // feeder is not called before the next Play().
    void Stop() override;
    bool IsPlaying() const override;
    bool HasFailed() const override;

    void Feed() override;
    bool Write(const void* data, std::size_t bytes) override;
    // A writer of its own instead of a feeder: waits until the server has room for the bytes (or
    // for a whole request, when they are more), then hands them over. False when the chain is
    // stopped or has failed (the data is dropped).
    bool Push(const void* data, std::size_t bytes);
    // Times the device ran dry while playing (the server played silence), since Open.
    std::uint64_t Underruns() const override;

private:
    struct Impl;
    explicit RenderChain(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> P;
};

} // namespace kelvaton
