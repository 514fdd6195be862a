// Durations of VBR MP3 files without a Xing/Info or VBRI header (lame -V 2 -t): the frame scan of
// MediaLengthMs beside GStreamer's discoverer, both in this process, file by file. Prints both rates
// and their ratio, and checks every length against the decoder's own output for a few of the files
// (the scan must be exact to the frame; the discoverer only estimates such a file).
// Goal: the scan at least 3 times the discoverer's rate, every checked length exact.
//
//   bench_vbr_scan [files] [seconds per file]     (default 40 files of 37.3 s)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/MediaLength.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// The length in ms of what GStreamer's decoder puts out for the file.
std::optional<std::uint64_t> DecodedMs(const fs::path& mp3, const fs::path& raw) {
    if (!Run("gst-launch-1.0 -q filesrc location='" + mp3.string() +
             "' ! decodebin ! audioconvert ! audio/x-raw,format=S16LE,channels=2 ! filesink location='" +
             raw.string() + "'"))
        return std::nullopt;
    const std::uint64_t frames = fs::file_size(raw) / 4;
    return frames * 1000 / 44100;
}

std::string Text(const std::optional<std::uint64_t>& ms) {
    return ms ? std::to_string(*ms) : "none";
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 40;
    const std::string seconds = argc > 2 ? argv[2] : "37.3";
    char tmpl[] = "/tmp/kelvaton-bench-vbr-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path dir = tmpl;

    std::printf("Encoding %d VBR MP3 files of %s s without a header (lame -V 2 -t) ...\n", count,
                seconds.c_str());
    std::fflush(stdout);
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        // Noise over a tone, a different mix per file, so the bit rate really varies.
        const fs::path wav = dir / ("s" + std::to_string(i) + ".wav");
        const fs::path mp3 = dir / ("v" + std::to_string(i) + ".mp3");
        if (!Run("sox -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth " + seconds + " sine " +
                 std::to_string(200 + 37 * i) + " pinknoise tremolo 0." + std::to_string(1 + i % 9) +
                 " 90 vol 0.4 && lame --quiet -V 2 -t '" + wav.string() + "' '" + mp3.string() + "' && rm '" +
                 wav.string() + "'")) {
            std::fprintf(stderr, "sox or lame failed\n");
            return 1;
        }
        files.push_back(mp3);
    }

    std::vector<std::optional<std::uint64_t>> scanned(files.size()), discovered(files.size());
    const auto s0 = Clock::now();
    for (std::size_t i = 0; i < files.size(); ++i)
        scanned[i] = kelvaton::MediaLengthMs(files[i].string());
    const double scanSeconds = std::chrono::duration<double>(Clock::now() - s0).count();
    kelvaton::DiscovererLengthMs(files[0].string()); // GStreamer's start-up is no part of the rate
    const auto d0 = Clock::now();
    for (std::size_t i = 0; i < files.size(); ++i)
        discovered[i] = kelvaton::DiscovererLengthMs(files[i].string());
    const double discoverSeconds = std::chrono::duration<double>(Clock::now() - d0).count();

    int scannedByHeader = 0;
    for (const fs::path& f : files)
        scannedByHeader += kelvaton::HeaderLengthMs(f.string()) ? 1 : 0;
    int checked = 0, exact = 0;
    for (std::size_t i = 0; i < files.size(); i += std::max<std::size_t>(1, files.size() / 5)) {
        const auto decoded = DecodedMs(files[i], dir / "out.raw");
        ++checked;
        exact += decoded && scanned[i] == decoded ? 1 : 0;
        std::printf("  %s: decoded %s ms, scan %s ms, discoverer %s ms\n", files[i].filename().c_str(),
                    Text(decoded).c_str(), Text(scanned[i]).c_str(), Text(discovered[i]).c_str());
    }
    const double scanRate = static_cast<double>(files.size()) / scanSeconds;
    const double discoverRate = static_cast<double>(files.size()) / discoverSeconds;
    std::printf("frame scan (MediaLengthMs): %zu files in %.3f s = %.0f files/s (%d by the scan)\n",
                files.size(), scanSeconds, scanRate, scannedByHeader);
    std::printf("discoverer:                 %zu files in %.3f s = %.0f files/s\n", files.size(),
                discoverSeconds, discoverRate);
    std::printf("ratio: %.1f x (goal >= 3 x)\n", scanRate / discoverRate);
    std::printf("lengths exact to the decoder's output: %d of %d checked (goal: all)\n", exact, checked);
    fs::remove_all(dir);
    return exact == checked && scannedByHeader == count && scanRate >= 3 * discoverRate ? 0 : 2;
}
