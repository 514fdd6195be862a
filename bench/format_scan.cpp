// Duration scan of the formats beyond WAV and MP3 (FLAC, Ogg Vorbis, Opus, Ogg FLAC, M4A with AAC
// and ALAC, WavPack, AIFF), each made by GStreamer's encoders: per format, the header reading of
// MediaLengthMs beside GStreamer's discoverer (one per file, as the scan falls back to it), both in
// this process over the same files, which the encoding has just left in the page cache. Prints both
// rates in files per second, their ratio, how many files the headers measured, and how many lengths
// differ from the discoverer's to the millisecond.
// Figures only: nothing here fails on a slow machine.
//
//   bench_format_scan [files per format] [shortest seconds] [longest seconds]   (default 20, 5, 60)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "GstEncoded.h"
#include "platform/MediaLength.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Format {
    const char* Name;
    const char* Extension;
    std::uint32_t Rate;
    int Channels;
    const char* Encoder;
};

template <typename F> double Seconds(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20;
    const int shortest = argc > 2 ? std::atoi(argv[2]) : 5;
    const int longest = argc > 3 ? std::atoi(argv[3]) : 60;
    if (count < 1 || shortest < 1 || longest < shortest) {
        std::fprintf(stderr, "usage: bench_format_scan [files per format] [shortest s] [longest s]\n");
        return 1;
    }
    char tmpl[] = "/tmp/kelvaton-bench-formats-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path dir = tmpl;
    const Format formats[] = {
        {"FLAC", "flac", 44100, 2, "flacenc"},
        {"Ogg Vorbis", "ogg", 44100, 2, "vorbisenc ! oggmux"},
        {"Opus", "opus", 48000, 2, "opusenc ! oggmux"},
        {"Ogg FLAC", "oga", 44100, 2, "flacenc ! oggmux"},
        {"M4A AAC", "m4a", 44100, 2, "avenc_aac ! mp4mux"},
        {"M4A ALAC", "m4a", 44100, 2, "avenc_alac ! mp4mux"},
        {"WavPack", "wv", 44100, 2, "wavpackenc"},
        {"AIFF", "aiff", 44100, 2, "audio/x-raw,format=S16BE ! aiffmux"},
    };
    std::printf("%d files per format, %d to %d s each\n", count, shortest, longest);
    std::printf("%-11s %9s %12s %12s %8s %8s %10s\n", "format", "made (s)", "headers/s", "discoverer/s",
                "ratio", "headers", "differ");
    for (const Format& f : formats) {
        std::vector<std::string> files;
        const double made = Seconds([&] {
            for (int i = 0; i < count; ++i) {
                const std::uint64_t seconds =
                    static_cast<std::uint64_t>(shortest + (i * 7) % (longest - shortest + 1));
                const std::uint64_t frames = seconds * f.Rate + static_cast<std::uint64_t>(i * 7919) % f.Rate;
                const std::string path =
                    (dir / (std::string(f.Extension) + std::to_string(i) + "." + f.Extension)).string();
                kelvaton::test::EncodeWithGst(path, f.Rate, f.Channels, frames, f.Encoder);
                files.push_back(path);
            }
        });
        std::vector<std::optional<std::uint64_t>> ours(files.size()), theirs(files.size());
        int fromHeaders = 0;
        // The header reading of so few files takes well under a millisecond: the same files are
        // measured again until a quarter of a second has passed, for a steady figure.
        std::size_t oursFiles = 0;
        double oursSeconds = 0;
        while (oursSeconds < 0.25) {
            oursSeconds += Seconds([&] {
                for (std::size_t i = 0; i < files.size(); ++i)
                    ours[i] = kelvaton::MediaLengthMs(files[i]);
            });
            oursFiles += files.size();
        }
        const double theirSeconds = Seconds([&] {
            for (std::size_t i = 0; i < files.size(); ++i)
                theirs[i] = kelvaton::DiscovererLengthMs(files[i]);
        });
        int differ = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            fromHeaders += kelvaton::HeaderLengthMs(files[i]).has_value();
            if (ours[i] != theirs[i]) {
                ++differ;
                std::printf("  %s: ours %s, discoverer %s\n", fs::path(files[i]).filename().c_str(),
                            ours[i] ? std::to_string(*ours[i]).c_str() : "none",
                            theirs[i] ? std::to_string(*theirs[i]).c_str() : "none");
            }
        }
        const double oursRate = static_cast<double>(oursFiles) / oursSeconds;
        const double theirRate = static_cast<double>(files.size()) / theirSeconds;
        std::printf("%-11s %9.1f %12.0f %12.1f %7.0fx %5d/%-3zu %10d\n", f.Name, made, oursRate, theirRate,
                    oursRate / theirRate, fromHeaders, files.size(), differ);
        std::fflush(stdout);
        for (const std::string& file : files)
            fs::remove(file);
    }
    fs::remove_all(dir);
    return 0;
}
