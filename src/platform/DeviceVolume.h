#pragma once
// Left and right volume of the default sound output (or of the one SetSink() names), over the
// PulseAudio client library (which a PipeWire desktop serves too). Volumes are 16-bit values,
// 0 … 65535, mapped linearly onto 0 … the server's 100 %; a pair travels as one 32-bit value, left
// in the low 16 bits, right in the high 16 bits.
//
// "Volume control" exists while a sound server answers and has a default output. Without one,
// nothing is read and nothing is ever written; every call tries to reach the server again (at most
// once a second), so a server that comes up later is found.
//
// Reading is cheap: the volume is followed through the server's change events (its sinks and its
// default sink), and a read returns the last volume the server told. The events wait in the
// connection until the next call takes them, so they wake nobody; only a call that finds news
// asks the server again (one round trip), and so a change made by another program shows at the
// first read after it. Setting the volume is a round trip.
//
// Thread: one thread at a time (the main window's); no thread or lock of its own. A call that
// asks the server blocks until it answers, at most about a second when it hangs. No call throws.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelvaton {

class DeviceVolume {
public:
    DeviceVolume();
    ~DeviceVolume();
    DeviceVolume(const DeviceVolume&) = delete;
    DeviceVolume& operator=(const DeviceVolume&) = delete;

    // True when the default output's volume can be read and set now.
    bool HasVolumeControl();
    // The default output's volume (left | right << 16) as the server last told it; nothing without
    // volume control.
    std::optional<std::uint32_t> GetVolume();
    // Sets the default output's left and right volume; false (and nothing written) without control.
    bool SetVolume(std::uint32_t leftRight);
    // Which output the calls above mean from now on: the server's name of a sink, or empty for the
    // server's default output (the default is followed when it changes). A sink that is gone gives
    // no volume control.
    void SetSink(const std::string& sinkName);

    // The mapping between a 16-bit volume and the server's scale (0 … 65536 = 100 %): linear,
    // rounded to nearest; every 16-bit value survives the round trip. Above 100 % reads as 65535.
    static std::uint32_t ServerFromWord(std::uint16_t word);
    static std::uint16_t WordFromServer(std::uint32_t server);

private:
    struct Impl;
    std::unique_ptr<Impl> P;
};

} // namespace kelvaton
