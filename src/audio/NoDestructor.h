#pragma once
// Holds a process-wide object that is built on first use and never destroyed, so that threads and
// blocks that outlive main() (or static destructors that run late) never touch a dead object.
// Only for the objects that are process-wide by design: the block pool and the graph lock.

#include <memory>
#include <new>
#include <utility>

namespace kelvaton {

template <class T> class NoDestructor {
public:
    template <class... Args> explicit NoDestructor(Args&&... args) {
        std::construct_at(reinterpret_cast<T*>(Storage), std::forward<Args>(args)...);
    }
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;
    // Deliberately no destructor call for T.
    T& operator*() { return *std::launder(reinterpret_cast<T*>(Storage)); }
    T* operator->() { return std::launder(reinterpret_cast<T*>(Storage)); }

private:
    alignas(T) unsigned char Storage[sizeof(T)];
};

} // namespace kelvaton
