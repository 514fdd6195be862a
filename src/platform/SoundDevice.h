#pragma once
// What the sound output needs of a sound device: a playback stream that can be held, run and
// stopped, and that pulls: whenever it wants data it runs the feeder on its own thread, and the
// feeder makes what was asked for there and then and hands it over with Write(). RenderChain is the
// real one; a test may put a device of its own in its place.
//
// Contract:
//   * The feeder runs only on the device's own thread, never twice at once, with no lock of the
//     device held: it may take the stage locks and make the stream's next blocks (the mixer's tick
//     and everything downstream of it run inside it).
//   * Control calls (Play, Pause, Stop, Feed, IsPlaying, HasFailed) never wait for the feeder, so
//     a caller may hold stage locks that the feeder is waiting for. They act on the device's
//     thread soon after they return; what they promise below holds from their return on.
//   * The destructor waits for the device's thread: call it with no lock held that the feeder
//     takes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kelvaton {

class SoundDevice {
public:
    // The device, the bytes that fit now, and the piece the device asks for at a time: a piece
    // larger than its buffer is taken whole once the device has room for a request.
    using Feeder = std::function<void(SoundDevice& device, std::size_t room, std::size_t request)>;

    virtual ~SoundDevice() = default;

    // Control thread, before Play().
    virtual void SetFeeder(Feeder feeder) = 0;
    // Control thread. Play throws ChainError("Can't start render.", code) when a device that has
    // failed cannot be brought back.
    virtual void Play() = 0;
    // Holds the device; what it was given stays and plays on Play(). A held device still takes
    // what fits in its buffer.
    virtual void Pause() = 0;
    // Holds the device and drops what it holds; from now until the next Play() nothing written
    // is taken (a feeder already running may finish, its writes are refused).
    virtual void Stop() = 0;
    // Drops what the device holds and goes on playing (or held) as it was; what a feeder already
    // running writes is refused.
    virtual void Flush() = 0;
    virtual bool IsPlaying() const = 0;
    // The device has failed (lost, or its server gone) since it was opened; the next Play() tries
    // to bring it back.
    virtual bool HasFailed() const { return false; }

    // Any thread: the feeder is wanted as soon as the device has room, even less than a request
    // (something is ready for it). Inside the feeder it does nothing.
    virtual void Feed() = 0;
    // Only from inside the feeder: hands the bytes over (at most the room the feeder was given).
    // False when the device did not take them.
    virtual bool Write(const void* data, std::size_t bytes) = 0;
    // Control thread: the stream goes on, moved to another output of the same server (a name as
    // the device was opened with: empty for the server's default). A device that has no other
    // output to go to ignores it.
    virtual void MoveTo(const std::string&) {}
    // Times the device ran dry while playing.
    virtual std::uint64_t Underruns() const = 0;
    // Only from inside the feeder: how long after now a sample written now is heard (what the
    // device holds before it, and its own latency). A device that cannot tell says 0.
    virtual std::chrono::microseconds HeardDelay() { return {}; }
};

} // namespace kelvaton
