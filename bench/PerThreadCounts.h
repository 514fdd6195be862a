#pragma once
// Per-thread counts of heap allocations and lock acquisitions, for a benchmark that wants to know
// what one thread (the one that renders the stream) costs. Include it in one source file of a
// program only: it replaces the program's operator new and delete and defines pthread_mutex_lock,
// pthread_mutex_trylock and the pthread_rwlock_ lock calls, which forward to the C library's own
// (found with dlsym(RTLD_NEXT, ...)). Every call through those symbols, ours or a shared library's,
// counts; the C library's internal locks (malloc's) and GLib's futex-based mutexes do not.
//
// Each thread gets a slot (up to MaxThreads) on its first counted call; the slots are plain atomics,
// read by any thread. Taking a slot neither allocates nor locks. With call sites switched on, every
// count of a thread marked Watched() also notes its caller chain (three frames) in a fixed table.
//
// Threads: any. Locks: none of its own (the slots and the site table are atomics).

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sys/prctl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kelvaton::bench {

enum class Count { Allocations, MutexLocks, MutexTryLocks, RwLocks, Blocks, Kinds };

struct ThreadSlot {
    std::array<std::atomic<long long>, static_cast<int>(Count::Kinds)> Counts{};
    std::atomic<bool> Watched{false};
    char Name[16] = {}; // written by the thread itself (NoteName)
};

inline constexpr int MaxThreads = 256;
inline std::array<ThreadSlot, MaxThreads> gSlots;
inline std::atomic<int> gSlotsTaken{0};
// The calling thread's slot index (-1: none yet; MaxThreads: no slot left).
inline thread_local int tSlot = -1;

inline ThreadSlot* ThisThreadsSlot() {
    if (tSlot < 0) {
        const int i = gSlotsTaken.fetch_add(1);
        tSlot = i < MaxThreads ? i : MaxThreads;
    }
    return tSlot < MaxThreads ? &gSlots[static_cast<std::size_t>(tSlot)] : nullptr;
}

// The calling thread's name into its slot (a system call: not on every block).
inline void NoteName() {
    if (ThreadSlot* slot = ThisThreadsSlot())
        prctl(PR_GET_NAME, slot->Name, 0, 0, 0);
}

// ---- Call sites ----

struct Site {
    std::atomic<std::uint64_t> Key{0};
    std::atomic<long long> Hits{0};
    std::atomic<int> Kind{0};
    void* Frames[3] = {};
};
inline constexpr std::size_t SiteTableSize = 1024;
inline std::array<Site, SiteTableSize> gSites;
inline std::atomic<bool> gSitesOn{false};
inline thread_local bool tInSiteHook = false;

inline void NoteSite(Count kind) {
    if (tInSiteHook)
        return;
    tInSiteHook = true;
    void* frames[5] = {};
    // Frames 0 and 1 are this function and the counting hook.
    const int n = backtrace(frames, 5);
    std::uint64_t key = static_cast<std::uint64_t>(kind) + 1;
    for (int i = 2; i < n; ++i)
        key = key * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<std::uintptr_t>(frames[i]);
    for (std::size_t probe = 0; probe < SiteTableSize; ++probe) {
        Site& s = gSites[(key + probe) % SiteTableSize];
        std::uint64_t expected = 0;
        if (s.Key.load() == key || s.Key.compare_exchange_strong(expected, key) || expected == key) {
            if (s.Hits.fetch_add(1) == 0) {
                s.Kind = static_cast<int>(kind);
                for (int i = 2; i < n; ++i)
                    s.Frames[i - 2] = frames[i];
            }
            break;
        }
    }
    tInSiteHook = false;
}

inline void Counted(Count kind) {
    if (ThreadSlot* slot = ThisThreadsSlot()) {
        slot->Counts[static_cast<int>(kind)].fetch_add(1, std::memory_order_relaxed);
        if (gSitesOn.load(std::memory_order_relaxed) && slot->Watched.load(std::memory_order_relaxed))
            NoteSite(kind);
    }
}

template <class F> F RealFunction(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace kelvaton::bench

// ---- Heap ----

void* operator new(std::size_t n) {
    kelvaton::bench::Counted(kelvaton::bench::Count::Allocations);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    kelvaton::bench::Counted(kelvaton::bench::Count::Allocations);
    const std::size_t align = static_cast<std::size_t>(a);
    if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return operator new(n, a);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

// ---- Locks ----

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* m) {
    using F = int (*)(pthread_mutex_t*);
    static const F real = kelvaton::bench::RealFunction<F>("pthread_mutex_lock");
    kelvaton::bench::Counted(kelvaton::bench::Count::MutexLocks);
    return real(m);
}

int pthread_mutex_trylock(pthread_mutex_t* m) {
    using F = int (*)(pthread_mutex_t*);
    static const F real = kelvaton::bench::RealFunction<F>("pthread_mutex_trylock");
    kelvaton::bench::Counted(kelvaton::bench::Count::MutexTryLocks);
    return real(m);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    using F = int (*)(pthread_rwlock_t*);
    static const F real = kelvaton::bench::RealFunction<F>("pthread_rwlock_rdlock");
    kelvaton::bench::Counted(kelvaton::bench::Count::RwLocks);
    return real(l);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    using F = int (*)(pthread_rwlock_t*);
    static const F real = kelvaton::bench::RealFunction<F>("pthread_rwlock_wrlock");
    kelvaton::bench::Counted(kelvaton::bench::Count::RwLocks);
    return real(l);
}

int pthread_rwlock_tryrdlock(pthread_rwlock_t* l) {
    using F = int (*)(pthread_rwlock_t*);
    static const F real = kelvaton::bench::RealFunction<F>("pthread_rwlock_tryrdlock");
    kelvaton::bench::Counted(kelvaton::bench::Count::RwLocks);
    return real(l);
}

int pthread_rwlock_trywrlock(pthread_rwlock_t* l) {
    using F = int (*)(pthread_rwlock_t*);
    static const F real = kelvaton::bench::RealFunction<F>("pthread_rwlock_trywrlock");
    kelvaton::bench::Counted(kelvaton::bench::Count::RwLocks);
    return real(l);
}

} // extern "C"
