#include "platform/ThreadPriority.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kelvaton {

namespace {

// The lowest round-robin priority: the one every raised stream thread gets.
sched_param StreamingPriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    return param;
}

} // namespace

void RaiseStreamingThreadPriority() {
    const sched_param param = StreamingPriority();
    if (param.sched_priority >= 0 && pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0)
        return;
    // Not allowed: a better nice value for this thread, where even that is allowed.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10);
}

void RestoreNormalThreadPriority() {
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    // And the process's own nice value, should the raise have fallen back to a better one.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), getpriority(PRIO_PROCESS, 0));
}

void RaiseThreadsNamed(const char* name) {
    const sched_param param = StreamingPriority();
    if (param.sched_priority < 0)
        return;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string threadName;
        // A thread that has ended since it was listed can't be read and is skipped. The kernel
        // keeps 15 characters of a name, so a longer argument matches nothing.
        if (!std::getline(comm, threadName) || threadName != name)
            continue;
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        sched_setscheduler(tid, SCHED_RR, &param); // not allowed: the thread keeps its priority
    }
    closedir(tasks);
}

} // namespace kelvaton
