// What one block costs the thread that renders it, on the window's own chain: a player playing an
// MP3 it makes -> mixer -> graphic equalizer (on) -> the five consumers as the window connects them
// (spectrum and audio-to-real feeding scope-like sinks that keep the latest array, VU, PPM, the
// output to the default sink). Prints, per thread that rendered blocks (the one that runs the
// mixer's tick: normally the output's "out-device" thread), the blocks it made and, per block, its
// heap allocations and lock acquisitions (pthread mutex locks, try-locks and read/write locks),
// counted after a warm-up. This thread plays the main thread: it drains what the stages post and
// reads the scopes' arrays as the window's repaint would.
//
//   bench_render_chain_block [--seconds N] [--warmup N] [--wav] [--sites]
//
// --sites also prints where the rendering thread's locks and allocations come from (caller chains
// of three frames; counting them slows that thread down, so its figures are for finding, not for
// quoting). Needs a sound server: `source scripts/sound-server.sh; kelvaton_start_sound` first.

#include "PerThreadCounts.h"

#include "audio/ALAudioMixer.h"
#include "audio/ALDSAudioOut.h"
#include "audio/ALDSAudioPlayer.h"
#include "audio/MainThreadNotifier.h"
#include "eq/ALGraphicEqualizer.h"
#include "meters/ALAudioToReal.h"
#include "meters/ALPPMMeter.h"
#include "meters/ALSpectrum.h"
#include "meters/ALVUMeter.h"

#include "chain_support.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace kelvaton;
using namespace kelvaton::bench;
using namespace std::chrono_literals;

namespace {

// Stands in for a scope's stream side: keeps the latest array under a lock of its own, as the
// window's scopes do, and counts the arrays on the delivering thread's slot when CountsBlocks.
class ScopeLikeSink : public TALStage {
public:
    explicit ScopeLikeSink(bool countsBlocks)
        : CountsBlocks(countsBlocks),
          Pin(*this, [this](const TALStageLock&, const NotifyPtr& n) { Receive(n); }) {}
    ~ScopeLikeSink() override { DisconnectAll(); }

    // The main thread's read, as a repaint takes the packet it draws.
    RealArray Latest() {
        std::lock_guard lock(DataMutex);
        return Packet;
    }

    const bool CountsBlocks;
    RealArraySinkPin Pin;

private:
    void Receive(const NotifyPtr& n) {
        if (n->Is<TOWStartOperation>()) {
            std::lock_guard lock(DataMutex);
            Packet.reset();
        } else if (const auto* array = n->As<SuppliedRealBufferOperation>()) {
            RealArray packet = array->Values();
            {
                std::lock_guard lock(DataMutex);
                Packet.swap(packet);
            }
            if (CountsBlocks) {
                ThreadSlot* slot = ThisThreadsSlot();
                if (slot && slot->Counts[static_cast<int>(Count::Blocks)].fetch_add(1) % 256 == 0)
                    NoteName();
                if (slot)
                    slot->Watched = true;
            }
        }
    }

    std::mutex DataMutex; // guards Packet; a leaf, like a scope's data lock
    RealArray Packet;
};

using Counts = std::array<long long, static_cast<int>(Count::Kinds)>;

std::vector<Counts> Snapshot() {
    std::vector<Counts> all(static_cast<std::size_t>(MaxThreads));
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t k = 0; k < all[i].size(); ++k)
            all[i][k] = gSlots[i].Counts[k].load();
    return all;
}

std::string Symbol(void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_sname == nullptr)
        return "?";
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : info.dli_sname;
    std::free(demangled);
    if (name.size() > 110)
        name = name.substr(0, 107) + "...";
    return name;
}

void PrintSites(long long blocks) {
    const char* kinds[] = {"alloc", "lock", "trylock", "rwlock"};
    std::vector<const Site*> sites;
    for (const Site& s : gSites)
        if (s.Hits.load() > 0)
            sites.push_back(&s);
    std::sort(sites.begin(), sites.end(), [](const Site* a, const Site* b) { return a->Hits > b->Hits; });
    std::printf("\nwhere the rendering thread's counts come from (per block, caller chain):\n");
    for (const Site* s : sites) {
        const double perBlock =
            static_cast<double>(s->Hits.load()) / static_cast<double>(std::max(1LL, blocks));
        if (perBlock < 0.05 && s->Kind.load() != static_cast<int>(Count::Allocations))
            continue; // every allocation is shown
        std::printf("%6.2f %-7s", perBlock, kinds[std::clamp(s->Kind.load(), 0, 3)]);
        for (void* f : s->Frames)
            if (f)
                std::printf("  <- %s", Symbol(f).c_str());
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    double warmup = 3;
    bool wav = false;
    bool sites = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--warmup" && i + 1 < argc)
            warmup = std::atof(argv[++i]);
        else if (a == "--wav")
            wav = true;
        else if (a == "--sites")
            sites = true;
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--warmup N] [--wav] [--sites]\n", argv[0]);
            return 2;
        }
    }
    {
        void* frames[2];
        backtrace(frames, 2); // loads the unwinder now, not inside a counted call
    }

    const auto dir = std::filesystem::temp_directory_path() / ("kelvaton-render-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "tone.wav").string();
    WriteSineWav(file, warmup + seconds + 10, 1000, 0.5);
    if (!wav) {
        const std::string mp3 = (dir / "tone.mp3").string();
        const std::string command = "lame --quiet -b 192 '" + file + "' '" + mp3 + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "lame failed\n");
            return 1;
        }
        file = mp3;
    }

    ManualPoster poster; // this thread plays the main thread, for both of the window's posters
    std::vector<Counts> before, after;
    std::uint64_t underruns = 0;
    {
        // The stages as the window makes them (src/app/Unit1Chain.cpp), the equalizer switched on.
        TALDSAudioPlayer player(poster);
        player.SetPumpPriority(5);
        player.SetBuffersAhead(0);
        player.Graph().Register = true;
        player.Graph().AdditionalFilters.push_back(
            {"Windows Media Audio Decoder", "Windows Media Audio Decoder"});
        player.SetOnProgress([](TALStage&, int, int, int) {});
        TALAudioMixer mix;
        mix.AudioFormat().SetSampleRate(44100);
        mix.SetBuffersAhead(1);
        mix.AddChannel().SetCoeficient(0.5);
        mix.AddChannel().SetCoeficient(0.5);
        TALGraphicEqualizer eq;
        eq.SetEnabled(true);
        eq.SetWindowType(TSLWindowType::wtBlackman);
        eq.SetAlpha(1.0);
        for (double frequency : {30.0, 60.0, 180.0, 400.0, 600.0, 1000.0, 2000.0, 4000.0, 6000.0, 8000.0})
            eq.Channels().Add(frequency, 1.0);
        eq.Channels()[2].SetCoeficient(0.5); // one band moved, so the filter is not flat
        TALSpectrum spectrum(poster);
        TALDSAudioOut out(poster);
        out.SetEnableMasterPumping(true);
        TALAudioToReal toReal;
        TALVUMeter vu(poster);
        vu.SetPeriod(200);
        vu.SetOnValueChange([](TALCommonMeter&, int, double, double) {});
        TALPPMMeter ppm(poster);
        ppm.SetPeriod(100);
        ppm.SetHalfLife(1000);
        ppm.SetOnValueChange([](TALCommonMeter&, int, double, double) {});
        ScopeLikeSink scope1(false), scope2(false), scope3(false), scope4(true);

        player.OutputPin().Connect(mix.InputPin(0));
        mix.OutputPin().Connect(eq.InputPin());
        eq.OutputPin().Connect(spectrum.InputPin());
        eq.OutputPin().Connect(out.InputPin());
        eq.OutputPin().Connect(toReal.InputPin());
        eq.OutputPin().Connect(vu.InputPin());
        eq.OutputPin().Connect(ppm.InputPin());
        spectrum.OutputPin(0).Connect(scope1.Pin);
        spectrum.OutputPin(1).Connect(scope2.Pin);
        toReal.OutputPin(0).Connect(scope4.Pin);
        toReal.OutputPin(1).Connect(scope3.Pin);

        player.SetFileName(file);
        try {
            player.Start();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        // The window's repaint reads each scope's latest array every 100 ms or so; this thread does
        // that and runs what the stages posted (the meters' values, the player's progress).
        auto play = [&](double forSeconds) {
            const auto until = Clock::now() + std::chrono::milliseconds(static_cast<long>(forSeconds * 1000));
            while (Clock::now() < until && player.Enabled()) {
                poster.RunUntil([] { return false; }, 100ms, 100ms);
                for (ScopeLikeSink* s : {&scope1, &scope2, &scope3, &scope4}) {
                    RealArray packet = s->Latest();
                    if (packet && !packet->empty() && (*packet)[0] != (*packet)[0])
                        std::printf(" "); // a NaN: never; keeps the read from being optimised away
                }
            }
        };
        play(warmup);
        before = Snapshot();
        gSitesOn = sites;
        play(seconds);
        gSitesOn = false;
        after = Snapshot();
        underruns = out.Underruns();
        player.Close();
        poster.Drain();
    }
    poster.Drain();

    std::printf("file: %.0f s %s; counted over %.1f s after %.1f s of warm-up\n", warmup + seconds + 10,
                wav ? "WAV" : "MP3 (192 kbit/s)", seconds, warmup);
    std::printf("the device ran dry %llu times\n", static_cast<unsigned long long>(underruns));
    std::printf("%-16s %8s %12s %12s %12s %12s\n", "thread", "blocks", "allocs/blk", "locks/blk",
                "trylock/blk", "rwlock/blk");
    long long renderedBlocks = 0;
    bool zeroAllocations = true;
    for (std::size_t i = 0; i < before.size(); ++i) {
        auto delta = [&](Count k) { return after[i][static_cast<int>(k)] - before[i][static_cast<int>(k)]; };
        const long long blocks = delta(Count::Blocks);
        if (blocks == 0)
            continue;
        renderedBlocks += blocks;
        const auto per = [&](Count k) { return static_cast<double>(delta(k)) / static_cast<double>(blocks); };
        std::printf("%-16s %8lld %12.3f %12.3f %12.3f %12.3f\n", gSlots[i].Name[0] ? gSlots[i].Name : "?",
                    blocks, per(Count::Allocations), per(Count::MutexLocks), per(Count::MutexTryLocks),
                    per(Count::RwLocks));
        zeroAllocations = zeroAllocations && delta(Count::Allocations) == 0;
    }
    std::printf("blocks rendered: %lld (%.1f per second)\n", renderedBlocks,
                static_cast<double>(renderedBlocks) / seconds);
    if (sites)
        PrintSites(renderedBlocks);
    std::filesystem::remove_all(dir);
    return renderedBlocks > 0 ? 0 : 1;
}
