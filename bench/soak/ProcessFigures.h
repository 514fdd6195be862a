#pragma once
// Figures of this process read from the system: resident memory and its parts, the heap, the
// threads, and the machine's load.
#include <dirent.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace kelvaton::soak {

// A field of /proc/self/status in KiB ("VmRSS", "RssAnon", "RssFile", "RssShmem").
inline long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

inline long ResidentKiB() {
    return StatusKiB("VmRSS");
}

// Where the resident memory is: the heap and other private memory, mapped files, shared memory.
inline std::string ResidentParts() {
    return "anonymous " + std::to_string(StatusKiB("RssAnon")) + ", files " +
           std::to_string(StatusKiB("RssFile")) + ", shared " + std::to_string(StatusKiB("RssShmem"));
}

// What the program's heap holds in live blocks, against what the allocator keeps from the system:
// a leak grows the first, the allocator settling (arenas, fragments) only the second.
struct HeapFigures {
    long InUseKiB;
    long HeldKiB;
};

inline HeapFigures Heap() {
    const struct mallinfo2 m = mallinfo2();
    return {static_cast<long>((m.uordblks + m.hblkhd) / 1024),
            static_cast<long>((m.arena + m.hblkhd) / 1024)};
}

inline int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

// The machine's load average over the last minute: dropouts follow it closely.
inline std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

// The names of this process's threads, "name x count" for each.
inline std::string ThreadNames() {
    std::vector<std::string> names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (std::size_t i = 0; i < names.size();) {
        std::size_t j = i;
        while (j < names.size() && names[j] == names[i])
            ++j;
        out += (out.empty() ? "" : ", ") + names[i] + (j - i > 1 ? " x" + std::to_string(j - i) : "");
        i = j;
    }
    return out;
}

} // namespace kelvaton::soak
