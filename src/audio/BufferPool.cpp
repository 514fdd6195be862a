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
constexpr int CachedClasses = std::countr_zero(BufferPool::CachedAreaMax) + 1;

std::size_t SystemBytes(std::size_t area) {
    return area < MinSystemBytes ? MinSystemBytes : area;
}

// A free area keeps its link readable: the leak checker follows it to see that free areas are
// still held.
void PoisonFree(void* p, std::size_t area) {
    KELVATON_POISON(static_cast<unsigned char*>(p) + sizeof(void*), SystemBytes(area) - sizeof(void*));
}
} // namespace

// Plain data, so it stays usable while its thread ends, after the flusher has emptied it.
struct BufferPool::ThreadCache {
    std::array<FreeArea*, CachedClasses> Head{};
    std::array<std::uint32_t, CachedClasses> Count{};
    bool Registered = false; // the flusher gives the cache back when the thread ends
    bool Closed = false;     // the thread is ending: its areas go straight to the shared lists

    // The cache of the calling thread, or null when it can no longer keep one.
    static ThreadCache* Mine();

    void* Take(BufferPool& pool, int cls, std::size_t area);
    void Give(BufferPool& pool, int cls, FreeArea* node) noexcept;
    // Every cached area back to the shared lists.
    void Flush(BufferPool& pool) noexcept;
};

namespace {

thread_local constinit BufferPool::ThreadCache tCache{};

// Its destructor, run when the thread ends, gives tCache back to the pool.
struct CacheFlusher {
    bool Armed = false;
    ~CacheFlusher() {
        tCache.Closed = true;
        tCache.Flush(BufferPool::Instance());
    }
};
thread_local CacheFlusher tFlusher;

} // namespace

BufferPool::ThreadCache* BufferPool::ThreadCache::Mine() {
    ThreadCache& cache = tCache;
    if (cache.Closed)
        return nullptr;
    if (!cache.Registered) {
        cache.Registered = true;
        tFlusher.Armed = true; // made on first use: its destructor runs when the thread ends
    }
    return &cache;
}

void* BufferPool::ThreadCache::Take(BufferPool& pool, int cls, std::size_t area) {
    if (Count[cls] == 0) {
        std::uint32_t got = 0;
        Head[cls] = pool.TakeShared(cls, CacheBatch, got);
        Count[cls] = got;
        if (got == 0)
            return pool.FromSystem(area);
    }
    FreeArea* head = Head[cls];
    KELVATON_UNPOISON(head, SystemBytes(area));
    Head[cls] = head->Next;
    --Count[cls];
    pool.FreeCount.fetch_sub(1, std::memory_order_relaxed);
    return head;
}

void BufferPool::ThreadCache::Give(BufferPool& pool, int cls, FreeArea* node) noexcept {
    if (Count[cls] == CacheDepth) {
        // Full: the older half goes back, the newest areas stay with this thread.
        FreeArea* last = Head[cls];
        for (std::uint32_t i = 1; i < CacheDepth - CacheBatch; ++i)
            last = last->Next;
        FreeArea* first = last->Next;
        FreeArea* tail = first;
        while (tail->Next != nullptr)
            tail = tail->Next;
        last->Next = nullptr;
        Count[cls] = CacheDepth - CacheBatch;
        pool.GiveShared(cls, first, tail);
    }
    node->Next = Head[cls];
    Head[cls] = node;
    ++Count[cls];
}

void BufferPool::ThreadCache::Flush(BufferPool& pool) noexcept {
    for (int cls = 0; cls < CachedClasses; ++cls) {
        if (Count[cls] == 0)
            continue;
        FreeArea* tail = Head[cls];
        while (tail->Next != nullptr)
            tail = tail->Next;
        pool.GiveShared(cls, Head[cls], tail);
        Head[cls] = nullptr;
        Count[cls] = 0;
    }
}

BufferPool& BufferPool::Instance() {
    struct Made : BufferPool {};
    static NoDestructor<Made> pool;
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

BufferPool::FreeArea* BufferPool::TakeShared(int cls, std::uint32_t wanted, std::uint32_t& got) {
    std::lock_guard lock(Mutex);
    SharedLocks.fetch_add(1, std::memory_order_relaxed);
    FreeArea* first = Free[cls];
    FreeArea* last = nullptr;
    got = 0;
    for (FreeArea* p = first; p != nullptr && got < wanted; p = p->Next) {
        last = p;
        ++got;
    }
    if (last == nullptr)
        return nullptr;
    Free[cls] = last->Next;
    last->Next = nullptr;
    return first;
}

void BufferPool::GiveShared(int cls, FreeArea* first, FreeArea* last) noexcept {
    std::lock_guard lock(Mutex);
    SharedLocks.fetch_add(1, std::memory_order_relaxed);
    last->Next = Free[cls];
    Free[cls] = first;
}

void* BufferPool::FromSystem(std::size_t area) {
    Allocated.fetch_add(1, std::memory_order_relaxed);
    try {
        return ::operator new (SystemBytes(area), std::align_val_t{Alignment});
    } catch (...) {
        Allocated.fetch_sub(1, std::memory_order_relaxed);
        throw;
    }
}

void* BufferPool::Acquire(std::size_t bytes) {
    const std::size_t area = AreaSizeFor(bytes);
    const int cls = SizeClass(area);
    if (area <= CachedAreaMax)
        if (ThreadCache* cache = ThreadCache::Mine())
            return cache->Take(*this, cls, area);
    std::uint32_t got = 0;
    if (FreeArea* head = TakeShared(cls, 1, got)) {
        KELVATON_UNPOISON(head, SystemBytes(area));
        FreeCount.fetch_sub(1, std::memory_order_relaxed);
        return head;
    }
    return FromSystem(area);
}

void BufferPool::Release(void* p, std::size_t areaSize) noexcept {
    if (p == nullptr)
        return;
    const int cls = SizeClass(areaSize);
    auto* node = static_cast<FreeArea*>(p);
    FreeCount.fetch_add(1, std::memory_order_relaxed);
    // Poisoned before it is linked: once on a shared list another thread may take it at once.
    PoisonFree(p, areaSize);
    ThreadCache* cache = areaSize <= CachedAreaMax ? ThreadCache::Mine() : nullptr;
    if (cache != nullptr)
        cache->Give(*this, cls, node);
    else
        GiveShared(cls, node, node);
}

std::size_t BufferPool::SystemAllocations() {
    return Allocated.load(std::memory_order_relaxed);
}

std::size_t BufferPool::FreeAreas() {
    return FreeCount.load(std::memory_order_relaxed);
}

std::size_t BufferPool::SharedListLocks() {
    return SharedLocks.load(std::memory_order_relaxed);
}

} // namespace kelvaton
