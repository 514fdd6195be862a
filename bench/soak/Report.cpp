/*
 * Turns the soak's raw records into text on standard output. The minute line reads the process
 * figures afresh, while the closing report mixes figures its caller gathered earlier with a few
 * read as it prints, such as the thread count and the load. Its main work is to match each dropout
 * with what happened near it: joined rows, stalls noted by the canaries, silences of the reference
 * stream and recent events. Joins, stalls and events are compared in the monitor's frame counts,
 * the reference's silences in monotonic seconds, so the monitor must still be there to convert
 * between the two.
 */
#include "Report.h"

#include "audio/BufferPool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace kelvaton::soak {
namespace {

// Takes probes from the time from up to, but not including, to. A negative delay marks a probe
// that was not heard: it is added to missed, which the caller must set to zero first, and leaves
// the maximum alone. The result is 0 when no probe in the range was heard.
double MaxDelay(const std::vector<Probe>& probes, double from, double to, int& missed) {
    double worst = 0;
    for (const Probe& p : probes) {
        if (p.AtSeconds < from || p.AtSeconds >= to)
            continue;
        if (p.DelayMs < 0)
            ++missed;
        else
            worst = std::max(worst, p.DelayMs);
    }
    return worst;
}

// Unheard probes are left out, or their negative delays would pull the median down. An even count
// gives the upper of the two middle values: 10, 20, 30, 40 gives v[2], which is 30.
double Median(const std::vector<Probe>& probes) {
    std::vector<double> v;
    for (const Probe& p : probes)
        if (p.DelayMs >= 0)
            v.push_back(p.DelayMs);
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

long PrintMinute(double t, const Soak& soak) {
    // Read once, so that the value returned for the caller's samples is the one printed.
    const long rss = ResidentKiB();
    const HeapFigures heap = Heap();
    kelvaton::BufferPool& pool = kelvaton::BufferPool::Instance();
    std::printf("  %4.0f s: resident %ld KiB (%s), heap %ld KiB in use of %ld held, block pool %zu areas "
                "(%zu free), %ld actions, %zu probes, %d threads\n",
                t, rss, ResidentParts().c_str(), heap.InUseKiB, heap.HeldKiB, pool.SystemAllocations(),
                pool.FreeAreas(), soak.Actions, soak.Probes.size(), ThreadCount());
    // Keeps the minute lines visible during a long run even when the output goes to a file or a
    // pipe, where it is buffered in blocks.
    std::fflush(stdout);
    return rss;
}

void PrintReport(const Figures& f, const Soak& soak, MonitorAnalyser& monitor,
                 const std::vector<std::unique_ptr<MachineCanary>>& canaries, MachineCanary& streamCanary) {
    // A run asked to last 10 minutes compares its first and last 60 s; a one-minute run compares
    // 12 s at each end.
    const double window = std::min(60.0, f.Total / 5);
    int missedEarly = 0, missedLate = 0, missedAll = 0;
    const double early = MaxDelay(soak.Probes, 0, window, missedEarly);
    // The last round of probes is run with End itself as its time, and MaxDelay leaves out its
    // upper bound: the extra second keeps that round in.
    const double late = MaxDelay(soak.Probes, f.End - window, f.End + 1, missedLate);
    const double worst = MaxDelay(soak.Probes, 0, f.End + 1, missedAll);

    std::printf("\nsoak of %.1f s: %ld random actions (%ld seeks, %ld row changes), %ld rows joined, "
                "%zu probes\n",
                f.End, soak.Actions, soak.Seeks, soak.RowChanges, soak.AutoAdvances, soak.Probes.size());
    std::printf(
        "resident memory: %ld KiB before the window, %ld KiB playing, %ld KiB after warm-up (%.0f s), "
        "%ld KiB at the end (%+ld KiB since warm-up; %s)\n",
        f.RssBefore, f.RssStart, f.RssWarm, f.WarmUp, f.RssEnd, f.RssEnd - f.RssWarm, f.RssEndParts.c_str());
    std::printf(
        "heap in live blocks: %ld KiB after warm-up, %ld KiB at the end (%+ld KiB); held from the system: "
        "%ld KiB, then %ld KiB\n",
        f.HeapWarm.InUseKiB, f.HeapEnd.InUseKiB, f.HeapEnd.InUseKiB - f.HeapWarm.InUseKiB, f.HeapWarm.HeldKiB,
        f.HeapEnd.HeldKiB);
    std::printf(
        "control change -> heard at the monitor: largest %.0f ms (first %.0f s: %.0f ms, last %.0f s: "
        "%.0f ms), median %.0f ms, %d probes not heard within 2 s\n",
        worst, window, early, window, late, Median(soak.Probes), missedAll);
    std::uint64_t dropoutFrames = 0;
    for (const Dropout& d : f.Dropouts)
        dropoutFrames += d.Frames;
    std::printf("dropouts heard: %zu (%.1f ms in all); blocks the output dropped as late: %llu\n",
                f.Dropouts.size(), 1000.0 * static_cast<double>(dropoutFrames) / Rate,
                static_cast<unsigned long long>(f.DroppedLate));
    // The window shows a joined row within a tick of hearing it: a second before that covers the
    // join itself.
    const auto besideJoin =
        static_cast<std::size_t>(std::count_if(f.Dropouts.begin(), f.Dropouts.end(), [&](const Dropout& d) {
            return std::any_of(soak.Joins.begin(), soak.Joins.end(), [&](std::uint64_t j) {
                // A join at 10 s takes in dropouts that start from 9 s to 10.5 s. Adding to both
                // sides, instead of subtracting from j, avoids wrapping below zero near the start
                // of the count.
                return d.Start + Rate >= j && d.Start <= j + Rate / 2;
            });
        }));
    std::printf("rows joined (ended by themselves): %zu; dropouts beside a join: %zu of %zu\n",
                soak.Joins.size(), besideJoin, f.Dropouts.size());
    std::printf("times the device ran dry (as the sound server counts them): %llu; blocks the device "
                "demanded of the mixer's clock: %llu\n",
                static_cast<unsigned long long>(f.Underruns), static_cast<unsigned long long>(f.Demanded));
    // The two monitors place frames on the monotonic clock each by its own reads: a quarter of a
    // second covers what their placings can differ by.
    constexpr double SameMoment = 0.25;
    // Finds the first reference silence that overlaps the dropout once both ends are widened by
    // SameMoment, or null. A dropout from 100.0 s to 100.1 s matches a silence starting at 100.3
    // s, but not one starting at 100.4 s. The pointer leads into f.ReferenceSilences.
    auto referenceBeside = [&](const Dropout& d) -> const ReferenceStream::Span* {
        const double from = monitor.MonotonicSecondsAt(d.Start);
        const double to = monitor.MonotonicSecondsAt(d.Start + d.Frames);
        for (const auto& r : f.ReferenceSilences)
            if (r.From <= to + SameMoment && r.To >= from - SameMoment)
                return &r;
        return nullptr;
    };
    if (!f.ReferenceRun) {
        std::printf("reference stream: not run\n");
    } else if (!f.ReferencePlayed) {
        std::printf("reference stream: did not play (gst-launch-1.0 missing?)\n");
    } else {
        double referenceMs = 0;
        for (const auto& r : f.ReferenceSilences)
            referenceMs += 1000.0 * (r.To - r.From);
        const auto shared = static_cast<std::size_t>(std::count_if(
            f.Dropouts.begin(), f.Dropouts.end(), [&](const Dropout& d) { return referenceBeside(d); }));
        std::printf("reference stream (a bare pipeline, same device buffer, a sound server of its own): "
                    "%zu dropouts (%.1f ms in all); the player's dropouts it had at the same moment (the "
                    "machine's): %zu of %zu\n",
                    f.ReferenceSilences.size(), referenceMs, shared, f.Dropouts.size());
    }
    // A stall shows at the monitor a little after it happened (the device's buffer still plays): a
    // dropout belongs to a stall noted up to a second before it starts, or while it lasts.
    using Stall = MachineCanary::Stall;
    // The stalls of all processors in one list, so a stall that holds several processors at once
    // counts once for each. They stand canary by canary, not in order of time, which the searches
    // below do not need.
    std::vector<Stall> stalls;
    for (auto& c : canaries)
        for (const Stall& st : c->Noted())
            stalls.push_back(st);
    // A copy taken under the canary's lock: the canary may go on noting while the pointers from
    // stallBeside stay good.
    const std::vector<Stall> streamStalls = streamCanary.Noted();
    // Picks the longest of the stalls beside the dropout, or null when there is none. The result
    // points into noted, which must outlive it.
    auto stallBeside = [&](const std::vector<Stall>& noted, const Dropout& d) -> const Stall* {
        const Stall* worst = nullptr;
        for (const auto& st : noted)
            if (st.Frame + Rate >= d.Start && st.Frame <= d.Start + d.Frames &&
                (!worst || st.LateMs > worst->LateMs))
                worst = &st;
        return worst;
    };
    auto reportStalls = [&](const MachineCanary& c, const std::vector<Stall>& noted, const char* what,
                            const char* level) {
        double largest = 0;
        std::size_t counted = 0;
        for (const auto& st : noted)
            if (st.Frame >= soak.CountFrom) {
                ++counted;
                largest = std::max(largest, st.LateMs);
            }
        const auto beside = static_cast<std::size_t>(
            std::count_if(f.Dropouts.begin(), f.Dropouts.end(),
                          [&](const Dropout& d) { return stallBeside(noted, d) != nullptr; }));
        std::printf("%s (a thread of %s priority woken %.0f ms late or more): %zu, largest %.0f ms; "
                    "dropouts beside one: %zu of %zu\n",
                    what, c.RealTime() ? level : "ordinary (real time not allowed)",
                    MachineCanary::StallThresholdMs, counted, largest, beside, f.Dropouts.size());
    };
    // The first canary speaks for all of them on whether real time was allowed, so the list must
    // hold at least one; main always makes one.
    reportStalls(*canaries.front(), stalls, "machine stalls (one processor or all)", "the highest real-time");
    reportStalls(streamCanary, streamStalls, "stream-priority stalls", "the stream threads' real-time");
    for (const Dropout& d : f.Dropouts) {
        std::printf("  %.1f ms of silence %.1f s into the soak (monotonic clock %.3f s), %.0f ms after a %s",
                    1000.0 * static_cast<double>(d.Frames) / Rate,
                    static_cast<double>(d.Start - soak.CountFrom) / Rate, monitor.MonotonicSecondsAt(d.Start),
                    d.AfterMs, d.After);
        // The canary notes a stall as it ends, by the frames heard by then.
        auto note = [&](const Stall* st, const char* who) {
            // Converted before subtracting, since a stall may be noted after the dropout began and
            // the unsigned difference would wrap. A result of 200 reads as "200 ms before", one of
            // -50 as "50 ms after".
            const double ms = 1000.0 * (static_cast<double>(d.Start) - static_cast<double>(st->Frame)) / Rate;
            std::printf(" (%s stalled %.0f ms, noted %.0f ms %s it began)", who, st->LateMs, std::abs(ms),
                        ms >= 0 ? "before" : "after");
        };
        // A stall at the highest priority is named first, because it holds back the stream threads
        // as well; the stream canary is asked only when no such stall is near.
        if (const Stall* st = stallBeside(stalls, d))
            note(st, "the machine");
        else if (const Stall* rt = stallBeside(streamStalls, d))
            note(rt, "the stream threads' priority");
        if (const ReferenceStream::Span* r = referenceBeside(d))
            std::printf(" (the reference stream dropped out too: %.1f ms at %.3f s)",
                        1000.0 * (r->To - r->From), r->From);
        std::printf("; before it:\n");
        // Lists what was done in the three seconds up to the dropout. The first test also keeps
        // the subtraction below from wrapping.
        for (const auto& e : soak.Events)
            if (e.Frame <= d.Start && e.Frame + 3 * Rate > d.Start)
                std::printf("    -%4.0f ms %s\n", 1000.0 * static_cast<double>(d.Start - e.Frame) / Rate,
                            e.What.data());
    }
    // The last count and names are read here, so the report must come after the window is gone and
    // the wait for idle threads is over.
    std::printf(
        "threads: %d before the window, %d playing, %d at the end (%s), %d after the window is gone (%s), "
        "%d %.1f s later (%s)\n",
        f.ThreadsBefore, f.ThreadsPlaying, f.ThreadsEnd, f.ThreadNames.c_str(), f.ThreadsAfter,
        f.ThreadNamesAfter.c_str(), ThreadCount(), f.RetireSeconds, ThreadNames().c_str());
    std::printf("error boxes: %zu\n", f.ErrorBoxes);
    std::printf("machine load (1-minute average): %s at the start, %s at the end\n", f.LoadAtStart.c_str(),
                LoadAverage().c_str());
    // Needs no test: the watchdog ends the process itself when it fires, so this line is then
    // never reached. The 20 s repeats the limit main gives the watchdog and must change with it.
    std::printf("deadlock: none (the main thread always came back within 20 s)\n");
}

} // namespace kelvaton::soak
