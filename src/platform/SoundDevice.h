#pragma once
// What the sound output needs of a sound device: a playback stream that can be held, run and
// stopped, takes interleaved PCM and pushes back when its buffer is full. RenderChain is the real
// one; a test may put a device of its own in its place.

#include <cstddef>
#include <cstdint>

namespace kelvaton {

class SoundDevice {
public:
    virtual ~SoundDevice() = default;

    // Control thread. Play throws ChainError("Can't start render.", code) on failure.
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Drops what the device holds; a blocked Push() or WaitWritable() returns false.
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;

    // Render thread. Waits for room, then takes the bytes; false when stopped or failed.
    virtual bool Push(const void* data, std::size_t bytes) = 0;
    // Render thread. Waits until the device, playing, has room for `bytes`; false when it is
    // stopped, held or failed.
    virtual bool WaitWritable(std::size_t bytes) = 0;
    // Times the device ran dry while playing.
    virtual std::uint64_t Underruns() const = 0;
};

} // namespace kelvaton
