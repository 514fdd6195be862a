#include "playlist/LoudnessScan.h"

#include "platform/ChainError.h"
#include "platform/LoudnessMeasure.h"
#include "platform/ThreadName.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace kelvaton {
namespace {

constexpr double ReferenceLufs = -18.0; // ReplayGain 2.0's reference level

std::optional<double> GainOf(double lufs) {
    if (!std::isfinite(lufs))
        return std::nullopt;
    return ReferenceLufs - lufs; // within 88 dB: R128 gates everything below −70 LUFS
}

std::optional<double> PeakOf(double peak) {
    return std::isfinite(peak) && peak > 0.0 ? std::optional<double>(peak) : std::nullopt;
}

} // namespace

std::string AlbumKeyOf(const std::string& albumArtist, const std::string& artist, const std::string& album) {
    if (album.empty())
        return {};
    return (albumArtist.empty() ? artist : albumArtist) + '\n' + album;
}

LoudnessScan::LoudnessScan(IMainThreadPoster& poster, std::vector<LoudnessJob> jobs,
                           LoudnessScanEvents events)
    : Jobs(std::move(jobs)), Events(std::move(events)), Main(poster) {
    // Albums, each measured whole unless every file of it is measured already; rows of no album
    // are albums of one that have no album values.
    std::map<std::string, bool> albumDone;
    for (const LoudnessJob& job : Jobs)
        if (!job.Album.empty()) {
            auto [at, added] = albumDone.emplace(job.Album, true);
            at->second = at->second && job.Measured;
        }
    std::vector<LoudnessJob> kept;
    for (LoudnessJob& job : Jobs)
        if (job.Album.empty() ? !job.Measured : !albumDone[job.Album])
            kept.push_back(std::move(job));
    // An album's files one after another, in the order they came.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const LoudnessJob& a, const LoudnessJob& b) { return a.Album < b.Album; });
    Jobs = std::move(kept);
    FTotal = static_cast<int>(Jobs.size());
    Thread = std::thread([this] { Run(); });
}

void LoudnessScan::Cancel() {
    FCancelled = true;
    Stop = true;
}

LoudnessScan::~LoudnessScan() {
    Stop = true;
    Main.Cancel();
    Thread.join();
}

void LoudnessScan::Run() {
    NameThisThread("loudness");
    // Idle priority, as the length scan: Linux's lowest nice value (SCHED_IDLE could starve it into
    // time-outs on a busy machine). Where the system refuses, it runs at normal priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    int done = 0, measured = 0, skipped = 0;
    std::size_t i = 0;
    while (i < Jobs.size() && !Stop) {
        // One album (or one row of none): its files measured, then their values reported together.
        std::size_t end = i + 1;
        if (!Jobs[i].Album.empty())
            while (end < Jobs.size() && Jobs[end].Album == Jobs[i].Album)
                ++end;
        std::vector<std::unique_ptr<LoudnessMeasure>> measures;
        for (std::size_t k = i; k < end && !Stop; ++k) {
            std::unique_ptr<LoudnessMeasure> m;
            try {
                m = LoudnessMeasure::MeasureFile(Jobs[k].Key.Path, Stop);
            } catch (const ChainError&) {
                // Not decodable: skipped, and counted in the message at the end.
            } catch (const std::exception&) {
                // A stream libebur128 cannot measure: the same.
            }
            measures.push_back(std::move(m));
            ++done;
            Main.Post([this, done] {
                if (Events.Progress)
                    Events.Progress(done, FTotal);
            });
        }
        if (Stop)
            break; // an album cut short has no album value: none of it is reported
        std::vector<const LoudnessMeasure*> album;
        double albumPeak = 0.0;
        for (const auto& m : measures)
            if (m) {
                album.push_back(m.get());
                albumPeak = std::max(albumPeak, m->TruePeak());
            }
        const bool hasAlbum = !Jobs[i].Album.empty();
        const std::optional<double> albumGain =
            hasAlbum ? GainOf(LoudnessMeasure::IntegratedLufsOf(album)) : std::nullopt;
        for (std::size_t k = i; k < end; ++k) {
            const LoudnessMeasure* m = measures[k - i].get();
            if (!m) {
                ++skipped;
                continue;
            }
            ++measured;
            ReplayGainValues values{GainOf(m->IntegratedLufs()), PeakOf(m->TruePeak()), albumGain,
                                    hasAlbum ? PeakOf(albumPeak) : std::nullopt};
            if (!values.AlbumGain)
                values.AlbumPeak.reset();
            Main.Post([this, key = Jobs[k].Key, values] {
                if (Events.Measured)
                    Events.Measured(key, values);
            });
        }
        i = end;
    }
    if (Stop) {
        if (FCancelled)
            Main.Post([this, measured] {
                if (Events.Cancelled)
                    Events.Cancelled(measured);
            });
        return;
    }
    Main.Post([this, measured, skipped] {
        if (Events.Finished)
            Events.Finished(measured, skipped);
    });
}

} // namespace kelvaton
