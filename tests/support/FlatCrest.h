#pragma once
// How flat the loudest crests of a recording are: a crest clamped at the sample range's edge is a
// run of equal samples there, one a limiter kept inside is not.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kelvaton::test {

// The longest run of equal samples at the loudest value heard (interleaved stereo, left channel).
inline std::size_t FlatCrest(const std::vector<std::int16_t>& stereo) {
    int peak = 0;
    for (std::size_t i = 0; i < stereo.size(); i += 2)
        peak = std::max(peak, std::abs(int{stereo[i]}));
    std::size_t longest = 0, run = 0;
    for (std::size_t i = 0; i < stereo.size(); i += 2) {
        run = std::abs(int{stereo[i]}) == peak ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace kelvaton::test
