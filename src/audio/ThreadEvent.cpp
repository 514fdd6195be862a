/*
 * Passes the stream threads' priority request on to the platform layer.
 */
#include "audio/ThreadEvent.h"

#include "platform/ThreadPriority.h"

namespace kelvaton {

void RaiseStreamThreadPriority() {
    RaiseStreamingThreadPriority();
}

} // namespace kelvaton
