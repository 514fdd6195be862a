#pragma once
// Files the decoder must refuse, for the decode chain's and the player's tests: one that is not
// there, a folder, a device, an empty file, random bytes and a WAV header cut short.

#include "CaseName.h"
#include "platform/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvaton::test {

struct BadAudioFile {
    const char* Name;
    std::function<std::string(const TempDir&)> Make; // writes the file into the folder; its path
    bool CannotOpen; // "Can't open file : NAME ." rather than the decoder's connect error
};

inline const std::vector<BadAudioFile>& BadAudioFiles() {
    static const std::vector<BadAudioFile> files{
        {"Missing", [](const TempDir& d) { return (d / "nothing here.wav").string(); }, true},
        {"Folder",
         [](const TempDir& d) {
             std::filesystem::create_directory(d / "folder.mp3");
             return (d / "folder.mp3").string();
         },
         true},
        {"Device",
         [](const TempDir& d) {
             std::filesystem::create_symlink("/dev/zero", d / "zero.mp3");
             return (d / "zero.mp3").string();
         },
         true},
        {"Empty",
         [](const TempDir& d) {
             WriteBytes(d / "empty.mp3", {});
             return (d / "empty.mp3").string();
         },
         false},
        {"RandomBytesNamedMp3",
         [](const TempDir& d) {
             std::vector<std::uint8_t> noise(20000);
             std::uint32_t x = 12345;
             for (auto& b : noise) {
                 x = x * 1664525u + 1013904223u;
                 b = static_cast<std::uint8_t>(x >> 24);
             }
             WriteBytes(d / "noise.mp3", noise);
             return (d / "noise.mp3").string();
         },
         false},
        {"TruncatedWavHeader",
         [](const TempDir& d) {
             WriteSineWav(d / "full.wav", 44100, 2, 16, 0.1);
             std::filesystem::copy_file(d / "full.wav", d / "cut.wav");
             std::filesystem::resize_file(d / "cut.wav", 30);
             return (d / "cut.wav").string();
         },
         false},
    };
    return files;
}

} // namespace kelvaton::test
