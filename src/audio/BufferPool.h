#pragma once
// The process-wide pool of storage areas for blocks and notifications.
//
// Areas are powers of two from 4 bytes to 2^30 bytes, 32-byte aligned, with one free list per size.
// A released area goes back to a free list of its size and is handed to a later request of that
// size; nothing is returned to the system before the process ends, so a steady stream allocates no
// heap memory once the pool holds areas of the sizes in use. Pool memory is not cleared.
//
// Each thread keeps a small cache of free areas of the smaller sizes (up to CachedAreaMax bytes,
// at most CacheDepth of each) in front of the shared free lists: a thread that takes and gives back
// areas, as a stream thread does for every block, touches only its own cache, most recently given
// first. An area may be given back on any thread: it joins that thread's cache. A cache that runs
// empty takes CacheBatch areas from the shared list at once, one that runs full gives CacheBatch
// back at once, so a thread that only takes (or only gives) takes the lock once per CacheBatch
// areas. A thread's cache goes back to the shared lists when the thread ends.
//
// Threads: any. Locks: Mutex guards the shared free lists; a leaf lock (nothing else is taken under
// it). A thread's cache is touched by that thread only, and by no lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kelvaton {

class BufferPool {
public:
    static constexpr std::size_t MinArea = 4;
    static constexpr std::size_t MaxArea = std::size_t{1} << 30;
    static constexpr std::size_t Alignment = 32;
    // The per-thread caches: the sizes they hold and how many of each.
    static constexpr std::size_t CachedAreaMax = std::size_t{1} << 16;
    static constexpr std::uint32_t CacheDepth = 32;
    static constexpr std::uint32_t CacheBatch = CacheDepth / 2;

    // The one pool of the process (never destroyed).
    static BufferPool& Instance();

    // Smallest area size that holds bytes; throws std::bad_alloc above MaxArea.
    static std::size_t AreaSizeFor(std::size_t bytes);

    // Any thread; does not block beyond the pool lock, which it takes only when this thread's cache
    // has no area of that size. Returns an area of AreaSizeFor(bytes) bytes, 32-byte aligned,
    // contents undefined. Throws std::bad_alloc when memory is exhausted.
    void* Acquire(std::size_t bytes);
    // Any thread (not only the one that acquired it). area must come from Acquire with a request of
    // the same area size.
    void Release(void* area, std::size_t areaSize) noexcept;

    // Figures for tests and benchmarks: areas ever taken from the system, and areas on free lists
    // (the shared ones and every thread's cache).
    std::size_t SystemAllocations();
    std::size_t FreeAreas();
    // How often the shared lists were locked (each take or give of a batch counts once).
    std::size_t SharedListLocks();

    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // One thread's cache (defined and used in BufferPool.cpp only).
    struct ThreadCache;

protected:
    // Only Instance() makes one: every thread's cache serves the one pool.
    BufferPool() = default;

private:
    struct FreeArea {
        FreeArea* Next;
    };
    static constexpr int Classes = 31;
    static int SizeClass(std::size_t areaSize);
    // The shared lists; each takes Mutex. TakeShared unlinks up to wanted areas and returns the
    // first (null when none) and their number in got; GiveShared links the chain first..last.
    FreeArea* TakeShared(int cls, std::uint32_t wanted, std::uint32_t& got);
    void GiveShared(int cls, FreeArea* first, FreeArea* last) noexcept;
    void* FromSystem(std::size_t area);

    std::mutex Mutex;
    std::array<FreeArea*, Classes> Free{}; // index = log2(area size); guarded by Mutex
    std::atomic<std::size_t> Allocated{0};
    std::atomic<std::size_t> FreeCount{0};
    std::atomic<std::size_t> SharedLocks{0};
};

// Standard allocator over the pool, so notifications made with std::allocate_shared cost no heap
// allocation once warm.
template <class T> struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U> PoolAllocator(const PoolAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(BufferPool::Instance().Acquire(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept {
        BufferPool::Instance().Release(p, BufferPool::AreaSizeFor(n * sizeof(T)));
    }
    template <class U> bool operator==(const PoolAllocator<U>&) const noexcept { return true; }
};

} // namespace kelvaton
