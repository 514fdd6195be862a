#pragma once
// The soak's report: a line a minute while it runs, and the figures of the whole run at its end.

#include "Driver.h"
#include "Hearing.h"
#include "ProcessFigures.h"
#include "Watch.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kelvaton::soak {

// Prints the minute's line (memory, heap, block pool, work done, threads) t seconds into the soak;
// returns the resident memory it shows, in KiB.
long PrintMinute(double t, const Soak& soak);

// What the run measured, gathered at its end for the report.
struct Figures {
    double End, Total, WarmUp;                 // seconds: the soak's length as run and as asked, the warm-up
    long RssBefore, RssStart, RssWarm, RssEnd; // resident KiB before the window, playing, warm, at the end
    std::string RssEndParts;
    HeapFigures HeapWarm, HeapEnd;
    std::vector<Dropout> Dropouts;
    unsigned long long DroppedLate, Underruns, Demanded; // the output's own counts
    bool ReferenceRun, ReferencePlayed;
    std::vector<ReferenceStream::Span> ReferenceSilences;
    int ThreadsBefore, ThreadsPlaying, ThreadsEnd, ThreadsAfter;
    std::string ThreadNames, ThreadNamesAfter;
    double RetireSeconds; // how long the threads left after the window took to retire
    std::string LoadAtStart;
    std::size_t ErrorBoxes;
};

// The end of the run: memory, delays, dropouts and what was beside each, threads, errors, load.
void PrintReport(const Figures& f, const Soak& soak, MonitorAnalyser& monitor,
                 const std::vector<std::unique_ptr<MachineCanary>>& canaries, MachineCanary& streamCanary);

} // namespace kelvaton::soak
