#pragma once
// Raised priority for the threads that carry the stream to the sound device.

namespace kelvaton {

// Puts the calling thread on the lowest round-robin real-time priority, which already runs ahead
// of every ordinary thread; nothing on these threads spins, so it cannot starve the machine. Where
// the system does not allow it the thread keeps its priority: that is no error.
void RaiseStreamingThreadPriority();

} // namespace kelvaton
