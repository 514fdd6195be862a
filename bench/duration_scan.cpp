// Duration scan of 1,000 MP3 files (CBR and VBR, several rates and channel modes, made with lame):
// MediaLengthMs over every file, beside gst-discoverer-1.0 given all the same files in one process.
// Prints both rates, their ratio, and every file whose duration differs from the discoverer's to
// the millisecond. Goal: at least 2.5 times the discoverer's rate, no mismatch.
//
//   bench_duration_scan [files]     (default 1000)

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MediaLength.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Appends the low bytes of v to s, lowest byte first, the order WAV headers and samples use. Bits
// above the given byte count are dropped: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
void PutLe(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Builds the whole file in memory, a 44-byte header and then a 16-bit sine with a peak of 6000 and
// the same value in every channel, and writes it in one go. Sizes go into 4-byte fields, so the
// sample data must stay well below 4 GiB.
void WriteWav(const fs::path& path, std::uint32_t rate, int channels, std::uint64_t frames, double freq) {
    std::string d = "RIFF";
    const std::uint64_t bytes = frames * 2 * static_cast<std::uint64_t>(channels);
    // The RIFF size leaves out its own 8-byte chunk header: 44 - 8 = 36 header bytes plus the
    // samples.
    PutLe(d, 36 + bytes, 4);
    d += "WAVEfmt ";
    PutLe(d, 16, 4);
    PutLe(d, 1, 2);
    PutLe(d, static_cast<std::uint64_t>(channels), 2);
    PutLe(d, rate, 4);
    PutLe(d, rate * 2 * static_cast<std::uint64_t>(channels), 4);
    PutLe(d, 2 * static_cast<std::uint64_t>(channels), 2);
    PutLe(d, 16, 2);
    d += "data";
    PutLe(d, bytes, 4);
    for (std::uint64_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * freq * static_cast<double>(i) / rate));
        for (int c = 0; c < channels; ++c)
            PutLe(d, static_cast<std::uint16_t>(v), 2);
    }
    std::ofstream(path, std::ios::binary).write(d.data(), static_cast<std::streamsize>(d.size()));
}

// "0:01:02.345678901" -> ms
std::optional<std::uint64_t> ParseDuration(const std::string& text) {
    unsigned h = 0, m = 0, s = 0;
    char ns[16] = {};
    // All four fields must match, so text without a fraction gives nullopt. The width 9 keeps the
    // digits inside ns with room for the terminator.
    if (std::sscanf(text.c_str(), "%u:%u:%u.%9[0-9]", &h, &m, &s, ns) != 4)
        return std::nullopt;
    // Pads the fraction on the right to nanoseconds, so ".5" counts as 500000000 and not as 5.
    const std::string frac = std::string(ns) + std::string(9 - std::string(ns).size(), '0');
    const std::uint64_t nanos = (std::uint64_t{h} * 3600 + m * 60 + s) * 1000000000ull + std::stoull(frac);
    // Cuts off rather than rounds: 62345678901 ns gives 62345 ms. The comparison in main is exact,
    // so a change of rounding here would show up as mismatches.
    return nanos / 1000000;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    // mkdtemp overwrites the X characters in place, so this has to be a writable array.
    char tmpl[] = "/tmp/kelvaton-bench-duration-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path dir = tmpl;

    // Sources and lame commands: a mix of CBR and VBR, MPEG-1/2/2.5, mono and stereo, short files.
    struct Kind {
        std::uint32_t Rate;
        int Channels;
        const char* Options;
    };
    const Kind kinds[] = {{44100, 2, "-b 128"}, {44100, 2, "-V 2"},      {48000, 2, "-b 192"},
                          {44100, 1, "-V 5"},   {32000, 2, "-b 96"},     {22050, 2, "-V 4"},
                          {24000, 1, "-b 48"},  {16000, 1, "-V 6"},      {11025, 2, "-b 32"},
                          {8000, 1, "-V 7"},    {44100, 2, "--abr 160"}, {48000, 1, "-V 0"}};
    std::vector<fs::path> files;
    {
        // The enclosing block closes the script, and so flushes it, before sh reads it.
        std::ofstream script(dir / "encode.sh");
        for (int i = 0; i < count; ++i) {
            // The kinds repeat every 12 files, but the lengths still differ: files 0 and 12 are
            // both 44100 Hz at 128 kbit/s, with 13231 and 20059 frames.
            const Kind& k = kinds[static_cast<std::size_t>(i) % std::size(kinds)];
            // 0.3 ... 1.3 s, never a whole number of frames.
            const std::uint64_t frames = k.Rate * 3 / 10 + static_cast<std::uint64_t>(i * 7919) % k.Rate + 1;
            const fs::path wav = dir / ("s" + std::to_string(i) + ".wav");
            const fs::path mp3 = dir / ("f" + std::to_string(i) + ".mp3");
            WriteWav(wav, k.Rate, k.Channels, frames, 220.0 + i % 500);
            // Each encoding runs in the background and removes its WAV only if lame succeeded.
            // Streaming an fs::path puts it in quotes.
            script << "lame --quiet " << k.Options << " " << wav << " " << mp3 << " && rm " << wav << " &\n";
            // Waits after every second file, so at most two encoders run at once.
            if (i % 2 == 1)
                script << "wait\n";
            files.push_back(mp3);
        }
        // Needed for an odd count, whose last encoding would otherwise still be running when the
        // script ends.
        script << "wait\n";
    }
    std::printf("Encoding %d MP3 files with lame ...\n", count);
    std::fflush(stdout);
    const auto e0 = Clock::now();
    if (std::system(("sh " + (dir / "encode.sh").string()).c_str()) != 0) {
        std::fprintf(stderr, "lame failed\n");
        return 1;
    }
    std::printf("  made in %.1f s\n", std::chrono::duration<double>(Clock::now() - e0).count());

    // MediaLength.
    std::vector<std::optional<std::uint64_t>> ours(files.size());
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < files.size(); ++i)
        ours[i] = kelvaton::MediaLengthMs(files[i].string());
    const double oursSeconds = std::chrono::duration<double>(Clock::now() - t0).count();

    // The discoverer: one process for all files.
    std::string command = "gst-discoverer-1.0";
    // The generated names hold no spaces or shell characters, so they go in unquoted.
    for (const fs::path& f : files)
        command += " " + f.string();
    command += " 2>&1";
    std::map<std::string, std::uint64_t> theirs;
    const auto d0 = Clock::now();
    {
        // pclose runs at the end of this block and waits for the child, so the time taken below
        // includes the discoverer's exit.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe)
            return 1;
        char line[4096];
        std::string current;
        while (std::fgets(line, sizeof line, pipe.get())) {
            std::string l(line);
            if (l.rfind("Done discovering file://", 0) == 0) {
                // 24 is the length of the prefix tested above; what remains is the absolute path,
                // the same string later used to look the file up.
                current = l.substr(24);
                while (!current.empty() && (current.back() == '\n' || current.back() == '\r'))
                    current.pop_back();
            } else if (const auto p = l.find("Duration: "); p != std::string::npos && !current.empty()) {
                if (auto ms = ParseDuration(l.substr(p + 10)))
                    theirs[current] = *ms;
                // Only the first duration line after a file's "Done" line counts; later ones are
                // ignored until the next file.
                current.clear();
            }
        }
    }
    const double theirSeconds = std::chrono::duration<double>(Clock::now() - d0).count();

    int mismatches = 0, headerRead = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // This second pass lies outside both timings and only feeds the "from headers" figure.
        if (kelvaton::HeaderLengthMs(files[i].string()))
            ++headerRead;
        const auto it = theirs.find(files[i].string());
        // A duration absent on either side, or on both, counts as a mismatch.
        const bool same = it != theirs.end() && ours[i] && *ours[i] == it->second;
        if (!same) {
            ++mismatches;
            std::printf("  MISMATCH %s: ours %s, discoverer %s\n", files[i].filename().c_str(),
                        ours[i] ? std::to_string(*ours[i]).c_str() : "none",
                        it != theirs.end() ? std::to_string(it->second).c_str() : "none");
        }
    }
    const double oursRate = static_cast<double>(files.size()) / oursSeconds;
    const double theirRate = static_cast<double>(files.size()) / theirSeconds;
    std::printf("MediaLengthMs:      %zu files in %.3f s = %.0f files/s (%d from headers)\n", files.size(),
                oursSeconds, oursRate, headerRead);
    std::printf("gst-discoverer-1.0: %zu files in %.3f s = %.0f files/s\n", files.size(), theirSeconds,
                theirRate);
    std::printf("ratio: %.1f x (goal >= 2.5 x)\n", oursRate / theirRate);
    std::printf("durations equal to the discoverer's to the ms: %zu of %zu (goal: all)\n",
                files.size() - static_cast<std::size_t>(mismatches), files.size());
    fs::remove_all(dir);
    // Exits with 0 when both goals are met, 2 when the measurement ran but missed one, and 1 from
    // the earlier returns, when it could not be made.
    return mismatches == 0 && oursRate >= 2.5 * theirRate ? 0 : 2;
}
