#include "meters/RealArrayPool.h"

#include "audio/BufferPool.h"

#include <utility>

namespace kelvaton {

struct RealArrayPool::Node {
    std::vector<double> Values;
    Node* Next = nullptr;
};

// Shared by the pool and every array out: the last of them frees the arrays.
struct RealArrayPool::Home {
    std::atomic<Node*> Returned{nullptr}; // given back, any thread
    Node* Spare = nullptr;                // the owner's: taken off Returned, not handed out yet
    std::size_t Made = 0;                 // the owner's

    ~Home() {
        for (Node* list : {Returned.load(std::memory_order_acquire), Spare})
            while (list != nullptr)
                delete std::exchange(list, list->Next);
    }

    void GiveBack(Node* node) noexcept {
        node->Next = Returned.load(std::memory_order_relaxed);
        while (!Returned.compare_exchange_weak(node->Next, node, std::memory_order_release,
                                               std::memory_order_relaxed)) {
        }
    }
};

namespace {

// The deleter of an array out: gives the node back to its home.
struct GiveBack {
    std::shared_ptr<RealArrayPool::Home> To;
    RealArrayPool::Node* Node;
    void operator()(std::vector<double>*) noexcept { To->GiveBack(Node); }
};

} // namespace

RealArrayPool::RealArrayPool() : Shared(std::make_shared<Home>()) {}

RealArrayPool::~RealArrayPool() = default;

std::shared_ptr<std::vector<double>> RealArrayPool::Take(std::size_t size) {
    Home& home = *Shared;
    if (home.Spare == nullptr)
        home.Spare = home.Returned.exchange(nullptr, std::memory_order_acquire);
    Node* node = home.Spare;
    if (node != nullptr) {
        home.Spare = node->Next;
    } else {
        node = new Node;
        ++home.Made;
    }
    node->Next = nullptr;
    try {
        node->Values.resize(size);
        return std::shared_ptr<std::vector<double>>(&node->Values, GiveBack{Shared, node},
                                                    PoolAllocator<std::vector<double>>{});
    } catch (...) {
        home.GiveBack(node);
        throw;
    }
}

std::size_t RealArrayPool::ArraysMade() const {
    return Shared->Made;
}

} // namespace kelvaton
