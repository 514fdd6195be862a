#pragma once
// The file player's chunk queue: decoded chunks waiting for the notify thread, oldest first, each a
// copy of the decoder's bytes with its start and end time (100-ns units).
//
// Threads: Push on the decoder's streaming thread; Pop and Clear on the notify thread and the main
// thread. Lock: Mutex guards Chunks; a leaf lock (nothing runs under it but the copy).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace kelvaton {

struct DecodedChunk {
    std::vector<std::uint8_t> Bytes;
    std::int64_t Start = 0;
    std::int64_t End = 0;
};

class ChunkQueue {
public:
    void Push(const std::uint8_t* data, std::size_t bytes, std::int64_t start, std::int64_t end) {
        DecodedChunk chunk{std::vector<std::uint8_t>(data, data + bytes), start, end};
        std::lock_guard lock(Mutex);
        Chunks.push_back(std::move(chunk));
        Total += bytes;
    }
    std::optional<DecodedChunk> Pop() {
        std::lock_guard lock(Mutex);
        if (Chunks.empty())
            return std::nullopt;
        DecodedChunk chunk = std::move(Chunks.front());
        Chunks.pop_front();
        Total -= chunk.Bytes.size();
        return chunk;
    }
    void Clear() {
        std::deque<DecodedChunk> old;
        {
            std::lock_guard lock(Mutex);
            old.swap(Chunks);
            Total = 0;
        }
    }
    std::size_t Bytes() const {
        std::lock_guard lock(Mutex);
        return Total;
    }
    bool Empty() const {
        std::lock_guard lock(Mutex);
        return Chunks.empty();
    }

private:
    mutable std::mutex Mutex;
    std::deque<DecodedChunk> Chunks;
    std::size_t Total = 0; // bytes in Chunks
};

} // namespace kelvaton
