#pragma once
// The process-wide pool of storage areas for blocks and notifications.
//
// Areas are powers of two from 4 bytes to 2^30 bytes, 32-byte aligned, with one free list per size.
// A released area goes back to the free list of its size and is handed to the next request of that
// size; nothing is returned to the system before the process ends, so a steady stream allocates no
// heap memory once the pool holds areas of the sizes in use. Pool memory is not cleared.
//
// Threads: any. Lock: Mutex guards the free lists; a leaf lock (nothing else is taken under it).

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kelvaton {

class BufferPool {
public:
    static constexpr std::size_t MinArea = 4;
    static constexpr std::size_t MaxArea = std::size_t{1} << 30;
    static constexpr std::size_t Alignment = 32;

    // The one pool of the process (never destroyed).
    static BufferPool& Instance();

    // Smallest area size that holds bytes; throws std::bad_alloc above MaxArea.
    static std::size_t AreaSizeFor(std::size_t bytes);

    // Any thread; does not block beyond the pool lock. Returns an area of AreaSizeFor(bytes) bytes,
    // 32-byte aligned, contents undefined. Throws std::bad_alloc when memory is exhausted.
    void* Acquire(std::size_t bytes);
    // Any thread. area must come from Acquire with a request of the same area size.
    void Release(void* area, std::size_t areaSize) noexcept;

    // Figures for tests and benchmarks: areas ever taken from the system, and areas on free lists.
    std::size_t SystemAllocations();
    std::size_t FreeAreas();

    BufferPool() = default;
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

private:
    struct FreeArea {
        FreeArea* Next;
    };
    static int SizeClass(std::size_t areaSize);

    std::mutex Mutex;
    std::array<FreeArea*, 31> Free{}; // index = log2(area size); guarded by Mutex
    std::size_t Allocated = 0;        // guarded by Mutex
    std::size_t FreeCount = 0;        // guarded by Mutex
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
