#pragma once
// "Kelvaton.Last": the settings of the window's controls kept between runs, one fixed record of
// 60 bytes, integers little-endian, no header and no version.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kelvaton {

struct LastState {
    std::array<std::int32_t, 10> EqPos{}; // offset 0: Eq0 ... Eq9
    std::int32_t MasterPos = 0;           // 40: trkMasterVol
    std::int32_t SelIndex = -1;           // 44: selected row, -1 when none
    std::int32_t SortKey = 0;             // 48
    std::uint8_t EqEnabled = 0;           // 52
    std::uint8_t SoundEnabled = 1;        // 53: mixer input 0 enabled
    std::uint8_t VolLock = 0;             // 54
    std::uint8_t LoopFlag = 0;            // 55
    std::uint8_t ScopeMode = 1;           // 56: channel mode of SLScope2; bytes 57..59 reserved, 0

    static constexpr std::size_t Size = 60;
    bool operator==(const LastState&) const = default;
};

std::string EncodeLastState(const LastState& state);
// Reads the first 60 bytes; the caller makes sure there are that many.
LastState DecodeLastState(const std::string& bytes);

// Writes the record, never leaving a damaged file behind. Throws FileError.
void WriteLastState(const std::filesystem::path& file, const LastState& state);
// Nothing when the file does not exist. A file shorter than 60 bytes, or one that cannot be read,
// is a FileError; a longer file gives its first 60 bytes.
std::optional<LastState> ReadLastState(const std::filesystem::path& file);

} // namespace kelvaton
