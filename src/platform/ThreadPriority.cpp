#include "platform/ThreadPriority.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <fstream>
#include <string>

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

int RaiseThreadsNamed(const char* name) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    int raised = 0;
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string threadName;
        if (!std::getline(comm, threadName) || threadName != name)
            continue;
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (sched_setscheduler(tid, SCHED_RR, &param) == 0)
            ++raised;
    }
    closedir(tasks);
    return raised;
}

} // namespace kelvaton
