/*
 * Labels the calling thread for the system, cutting names to 15 bytes because pthread_setname_np
 * rejects longer ones.
 */
#include "platform/ThreadName.h"

#include <pthread.h>

#include <cstring>
#include <string>

namespace kelvaton {

void NameThisThread(const char* name) {
    const std::string kept(name, strnlen(name, 15));
    pthread_setname_np(pthread_self(), kept.c_str());
}

} // namespace kelvaton
