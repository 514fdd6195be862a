#pragma once
// What the sound output needs of a sound device: a playback stream that can be held, run and
// stopped, takes interleaved PCM when it asks for it, and pushes back when its buffer is full.
// RenderChain is the real one; a test may put a device of its own in its place.
//
// The device pulls: whenever it has room for another piece it calls the feeder, and the feeder
// hands over what it has ready with Write(). Whoever makes data while the device is not asking
// calls Feed(), which runs the feeder at once when there is room. The feeder always runs under the
// device's own lock (on the device's thread, or on the thread that called Feed), so it never runs
// twice at once; it must not take a lock that a thread holds while it calls into the device.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kelvaton {

class SoundDevice {
public:
    // The device, the bytes that fit now, and the piece the device asks for at a time: a piece
    // larger than its buffer is taken whole once the device has room for a request.
    using Feeder = std::function<void(SoundDevice& device, std::size_t room, std::size_t request)>;

    virtual ~SoundDevice() = default;

    // Control thread, before Play().
    virtual void SetFeeder(Feeder feeder) = 0;
    // Control thread. Play throws ChainError("Can't start render.", code) on failure.
    virtual void Play() = 0;
    // Holds the device; what it was given stays and plays on Play(). A held device still takes
    // what fits in its buffer.
    virtual void Pause() = 0;
    // Drops what the device holds; the feeder is not called again before the next Play().
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;
    // Control thread: the device has failed (lost, or its server gone) since it was opened; the
    // next Play() tries to bring it back.
    virtual bool HasFailed() const { return false; }

    // Any thread but the device's own: runs the feeder now if the device, not stopped or failed,
    // has room.
    virtual void Feed() = 0;
    // Only from inside the feeder: hands the bytes over (at most the room the feeder was given).
    // False when the device did not take them.
    virtual bool Write(const void* data, std::size_t bytes) = 0;
    // Times the device ran dry while playing.
    virtual std::uint64_t Underruns() const = 0;
};

} // namespace kelvaton
