#pragma once
// What every part of the soak uses: the monitor's rate, the clock, and room for the run's own
// records.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace kelvaton::soak {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned Rate = 44100;

// Room for n elements, written once so that its pages are resident from the start: the soak's own
// records then do not show as growth of the program's memory.
template <class T> void ReserveTouched(std::vector<T>& v, std::size_t n) {
    v.resize(n);
    v.clear(); // keeps the capacity and the touched pages
}

} // namespace kelvaton::soak
