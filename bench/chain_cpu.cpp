// CPU cost of playing a file through our chain (player -> mixer -> output, real time, to the
// default sink), next to GStreamer's own playbin playing the same file to the same sink in the
// same run, as a ratio.
//
//   bench_chain_cpu [--seconds N] [--wav]
//
// The file is an N-second (default 60) 1 kHz stereo tone, encoded to MP3 with lame (or kept as
// WAV with --wav). Our figure is this process's CPU time (every thread: GStreamer's decoder and
// sink threads, the player's, the mixer's clock, the output's) while the file plays; playbin's is
// the CPU time of a gst-launch-1.0 child, start-up included.

#include "chain_support.h"

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

using namespace kelvaton;
using namespace kelvaton::bench;
using namespace std::chrono_literals;

namespace {

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    bool wav = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--wav")
            wav = true;
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--wav]\n", argv[0]);
            return 2;
        }
    }
    const auto dir = std::filesystem::temp_directory_path() / ("kelvaton-cpu-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "tone.wav").string();
    WriteSineWav(file, seconds, 1000, 0.5);
    if (!wav) {
        const std::string mp3 = (dir / "tone.mp3").string();
        const std::string command = "lame --quiet -b 192 '" + file + "' '" + mp3 + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "lame failed\n");
            return 1;
        }
        file = mp3;
    }

    // Our chain.
    double ours = 0;
    double oursWall = 0;
    {
        ManualPoster poster; // this thread plays the main thread
        WindowChain chain(poster, 1.0);
        chain.Player.SetFileName(file);
        const double cpu0 = CpuSeconds(RUSAGE_SELF);
        const auto wall0 = Clock::now();
        try {
            chain.Player.Start();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        // The end of the file arrives as posted work, so there is nothing to poll for: the check once
        // a second only guards against a lost end.
        if (!poster.RunUntil([&] { return !chain.Player.Enabled(); },
                             std::chrono::milliseconds(static_cast<long>(seconds * 1000) + 20000), 1000ms)) {
            std::fprintf(stderr, "the file did not end in time\n");
            return 1;
        }
        ours = CpuSeconds(RUSAGE_SELF) - cpu0;
        oursWall = std::chrono::duration<double>(Clock::now() - wall0).count();
        std::printf("the device ran dry %llu times\n", static_cast<unsigned long long>(chain.Out.Underruns()));
    }

    // GStreamer's playbin, same file, same sink.
    const double child0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto wall0 = Clock::now();
    const pid_t pid = Spawn({"gst-launch-1.0", "-q", "playbin", "uri=file://" + file, "audio-sink=pulsesink",
                             "video-sink=fakesink"});
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "gst-launch-1.0 playbin failed\n");
        return 1;
    }
    const double playbin = CpuSeconds(RUSAGE_CHILDREN) - child0;
    const double playbinWall = std::chrono::duration<double>(Clock::now() - wall0).count();

    std::printf("file: %.0f s %s\n", seconds, wav ? "WAV" : "MP3 (192 kbit/s)");
    std::printf("our chain:        %.3f CPU s over %.1f s (%.2f %% of one core)\n", ours, oursWall,
                100 * ours / oursWall);
    std::printf("gst-launch playbin: %.3f CPU s over %.1f s (%.2f %% of one core)\n", playbin, playbinWall,
                100 * playbin / playbinWall);
    std::printf("ratio ours / playbin: %.2f\n", playbin > 0 ? ours / playbin : 0.0);
    std::filesystem::remove_all(dir);
    return 0;
}
