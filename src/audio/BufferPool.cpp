/*
 * Serves storage from free lists threaded through the released areas themselves, so the lists need
 * no memory of their own. Acquire rounds the request, derives the list index from the rounded size
 * and pops the newest area, going to the system only when that list is empty. Release pushes the
 * area back under the same index.
 */
#include "audio/BufferPool.h"

#include "audio/NoDestructor.h"

#include <bit>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KELVATON_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KELVATON_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KELVATON_POISON(p, n) ((void)(p), (void)(n))
#define KELVATON_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace kelvaton {

namespace {
// Below this the area still gets room for the free-list link; the area size callers see is unchanged.
constexpr std::size_t MinSystemBytes = 32;
} // namespace

BufferPool& BufferPool::Instance() {
    static NoDestructor<BufferPool> pool;
    return *pool;
}

std::size_t BufferPool::AreaSizeFor(std::size_t bytes) {
    if (bytes > MaxArea)
        throw std::bad_alloc();
    // A request for 100 bytes gives 128, which SizeClass maps to list 7; 0 bytes gives 4.
    return bytes <= MinArea ? MinArea : std::bit_ceil(bytes);
}

// Right only for powers of two: an unrounded 100 would give 2, the list of 4-byte areas.
int BufferPool::SizeClass(std::size_t areaSize) {
    return std::countr_zero(areaSize);
}

void* BufferPool::Acquire(std::size_t bytes) {
    const std::size_t area = AreaSizeFor(bytes);
    const int cls = SizeClass(area);
    {
        std::lock_guard lock(Mutex);
        if (FreeArea* head = Free[cls]) {
            KELVATON_UNPOISON(head, area < MinSystemBytes ? MinSystemBytes : area);
            Free[cls] = head->Next;
            --FreeCount;
            return head;
        }
        // Counted before the lock is dropped, so the slow system call runs unlocked; the catch
        // below takes the count back if it fails.
        ++Allocated;
    }
    const std::size_t systemBytes = area < MinSystemBytes ? MinSystemBytes : area;
    try {
        return ::operator new (systemBytes, std::align_val_t{Alignment});
    } catch (...) {
        std::lock_guard lock(Mutex);
        --Allocated;
        throw;
    }
}

void BufferPool::Release(void* p, std::size_t areaSize) noexcept {
    if (p == nullptr)
        return;
    const int cls = SizeClass(areaSize);
    auto* node = static_cast<FreeArea*>(p);
    // Held until the poisoning is done; otherwise another thread could acquire the area and have
    // it poisoned while in use.
    std::lock_guard lock(Mutex);
    node->Next = Free[cls];
    Free[cls] = node;
    ++FreeCount;
    // The link stays readable: the leak checker follows it to see that free areas are still held.
    KELVATON_POISON(static_cast<unsigned char*>(p) + sizeof(FreeArea),
                    (areaSize < MinSystemBytes ? MinSystemBytes : areaSize) - sizeof(FreeArea));
}

std::size_t BufferPool::SystemAllocations() {
    std::lock_guard lock(Mutex);
    return Allocated;
}

std::size_t BufferPool::FreeAreas() {
    std::lock_guard lock(Mutex);
    return FreeCount;
}

} // namespace kelvaton
