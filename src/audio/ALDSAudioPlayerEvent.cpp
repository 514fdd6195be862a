#include "audio/ALDSAudioPlayerEvent.h"

#include <pthread.h>
#include <sched.h>

namespace kelvaton {

void RaiseStreamThreadPriority() {
    // The lowest round-robin priority already runs ahead of every ordinary thread; nothing here
    // spins, so it cannot starve the machine.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    if (param.sched_priority >= 0)
        pthread_setschedparam(pthread_self(), SCHED_RR, &param);
}

} // namespace kelvaton
