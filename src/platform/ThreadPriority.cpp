#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

namespace kelvaton {

void RaiseStreamingThreadPriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    if (param.sched_priority >= 0)
        pthread_setschedparam(pthread_self(), SCHED_RR, &param);
}

void RestoreNormalThreadPriority() {
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
}

} // namespace kelvaton
