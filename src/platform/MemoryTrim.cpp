/*
 * Asks glibc to trim its heap; without glibc it does nothing.
 */
#include "platform/MemoryTrim.h"

#include <malloc.h>

namespace kelvaton {

void ReturnFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace kelvaton
