#pragma once
// Render chain for one sound device: a playback stream of the sound server's client library
// (libpulse: a pa_stream; desktops running PipeWire serve the same interface). The stream is given
// the format of the blocks as they are (the server converts and resamples); the server keeps
// BufferTimeUs buffered and asks for more in pieces of RequestTimeUs.
//
// Threads:
//   * the device thread ("out-device", at the raised priority of ThreadPriority.h) owns the
//     connection while it runs: it runs a plain main loop of the client library itself and, between
//     its iterations, applies what the control calls asked for (cork, flush) and runs the feeder
//     when the server has asked for a piece (or Feed() asked and there is room). The feeder's
//     writes go to the server from this thread: no other thread is woken per piece. It ends when
//     the chain is destroyed or the stream fails.
//   * Open, OpenInBackground, SetFeeder, Play, Pause, Stop, destructor: the owner's control
//     thread. Open connects on the calling thread, waiting for the server, and then hands the
//     connection to the device thread. OpenInBackground and Play after a failure only start
//     connecting (no wait for the server: they fail at once only when none can be reached) and
//     leave the rest to the device thread, which waits for the server's answer, picks the output
//     and makes the stream before it plays; so they may be called with locks held that must not
//     wait for a slow or silent server. Pause, Stop, Feed, MoveTo only record and wake the device
//     thread: they never wait for the feeder or the server.
//   * Push: one writer thread of a chain without a feeder (its tests); it waits until what it
//     pushed before has gone to the server, or the chain is stopped or has failed.
//   * OnFailure, OnOpenFailure: the device thread, no lock of ours held. They must only record or
//     post.
//
// Locks: Impl::Mutex, a leaf, guards what the control calls and the device thread share (the
// wanted state, the stop count, the pushed bytes, the feeder, the move asked for). The device
// thread never holds it while the feeder runs, so the feeder may take any lock, and the control
// calls may be made with any lock held. The destructor waits for the device thread: call it with no
// lock held that the feeder takes.

#include "platform/SoundDevice.h"

#include <chrono>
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
        // The device thread: the running stream failed. deviceLost: the server went away
        // or the device was removed (always so for this chain).
        std::function<void(const std::string& text, std::uint32_t code, bool deviceLost)> OnFailure;
        // The device thread: the connection begun in the background (OpenInBackground, Play after
        // a failure) failed before the stream was made: "Can't render audio output." with the
        // library's error code. When empty, OnFailure is told instead.
        std::function<void(const std::string& text, std::uint32_t code)> OnOpenFailure;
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
    // As Open, but waits for nothing: starts connecting and returns the chain, held; its device
    // thread waits for the server's answer, then plays on the first of deviceNames that the server
    // has (matched against the outputs' descriptions, then their names; none of them: the default
    // output) and makes the stream. Control calls made meanwhile apply once it is made. Throws
    // ChainError "Can't build DirectShow graph." (code 0) for a format that cannot be played, and
    // "Can't render audio output." with the library's error code when no server can be reached at
    // once; a failure later goes to OnOpenFailure.
    static std::unique_ptr<RenderChain> OpenInBackground(const std::vector<std::string>& deviceNames,
                                                         const RenderFormat& format,
                                                         const RenderOptions& options, Callbacks callbacks);
    ~RenderChain() override;
    RenderChain(const RenderChain&) = delete;
    RenderChain& operator=(const RenderChain&) = delete;

    void SetFeeder(Feeder feeder) override;
    // Starts (or resumes) the device. After a failure (device lost) Play() connects again, in the
    // background; throws ChainError("Can't start render.", code) when no server can be reached at
    // once.
    void Play() override;
    // Holds the device at once; what it was given stays and plays on Play().
    void Pause() override;
    // Stops the device and drops everything it was given; a blocked Push() returns false, and
    // nothing written is taken before the next Play().
    void Stop() override;
    void Flush() override;
    // Moves the running stream to the output deviceName names (as Open matches it; empty, or a name
    // no output has: the server's default), without a gap; a chain that is reconnected after a
    // failure connects there too. Records and wakes the device thread, as Pause does.
    void MoveTo(const std::string& deviceName) override;
    bool IsPlaying() const override;
    bool HasFailed() const override;

    void Feed() override;
    bool Write(const void* data, std::size_t bytes) override;
    // A writer of its own instead of a feeder: waits until what was pushed before has gone to the
    // server, then hands the bytes to the device thread, which writes them once the server has room
    // for them (or for a whole request, when they are more). False when the chain is stopped or has
    // failed (the data is dropped).
    bool Push(const void* data, std::size_t bytes);
    // Times the device ran dry while playing (the server played silence), since Open.
    std::uint64_t Underruns() const override;
    // The server's latency of the stream: what it holds and its output's own delay, interpolated
    // between timing reports it is asked for at most once a second (and after a flush or a cork),
    // so that it costs the server next to nothing. Until a report has come: what the server holds
    // of what it was given.
    std::chrono::microseconds HeardDelay() override;

private:
    struct Impl;
    explicit RenderChain(std::unique_ptr<Impl> impl);
    // The format checked and the main loop made: what both ways of opening start from.
    static std::unique_ptr<Impl> Prepare(const RenderFormat& format, const RenderOptions& options,
                                         Callbacks callbacks);
    std::unique_ptr<Impl> P;
};

} // namespace kelvaton
