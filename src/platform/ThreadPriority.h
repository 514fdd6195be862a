#pragma once
// Raised priority for the threads that carry the stream to the sound device.

namespace kelvaton {

// Puts the calling thread on the lowest round-robin real-time priority, which already runs ahead
// of every ordinary thread; nothing on these threads spins, so it cannot starve the machine. Where
// the system does not allow it the thread asks for a nice value of -10 instead, and where even that
// is refused it keeps its priority: that is no error. This is the one policy of every raised thread
// (the player's notify thread, the output's device and clock threads, the shared clock's timers).
void RaiseStreamingThreadPriority();

// Puts the calling thread back on the ordinary policy. GStreamer lends its streaming threads from
// one pool shared by every pipeline of the process: a thread that leaves a stream of ours goes back
// to ordinary priority, so that whatever the pool gives it next (a length scan, say) does not run
// ahead of the machine.
void RestoreNormalThreadPriority();

// Raises every thread of this process whose name is `name` (threads that a library starts on its
// own, such as the sound server client's I/O loop), where the system allows it.
void RaiseThreadsNamed(const char* name);

} // namespace kelvaton
