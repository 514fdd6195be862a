#pragma once
// "Measure loudness": the rows' files measured by EBU R128 on a thread of idle priority, per track
// and per album (the rows of one album artist, or artist where none is tagged, and album), while
// the window goes on answering. Each file's values come to the main thread as soon as its album is
// done, with the progress; a file that cannot be decoded is skipped and counted; the end says how
// many were measured and how many skipped. Gains are against the ReplayGain reference, −18 LUFS;
// a silent file has no gain (it plays as it is): no value is ever infinite or NaN.
//
// An album all of whose files are already measured as they are now (the caller says which, by
// `Measured`) is skipped; one with any file not measured is measured whole, since its album value
// needs all of them.
//
// A cancelled scan ends at the next file, or inside a long one; what it reported stays reported,
// and an album it was in the middle of is not reported at all (its album value needs every file).
//
// Threads: the loudness thread (nice 19; GStreamer's threads that decode for it likewise) measures;
// everything it reports runs on the main thread through the poster, never after the scan is gone.
// Lock: none of our own; `Stop` is an atomic flag that Cancel and the destructor set, and
// `FCancelled` one that Cancel sets before it, so the thread that sees the stop knows whether to
// report the cancelling.

#include "audio/MainThreadNotifier.h"
#include "playlist/LoudnessCache.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kelvaton {

struct LoudnessJob {
    FileKey Key;
    std::string Album;     // the album's grouping key; empty: a row of no album (track values only)
    bool Measured = false; // the cache holds it as it is now
};

// The album key of a row: album artist (or artist) and album; empty when the album is.
std::string AlbumKeyOf(const std::string& albumArtist, const std::string& artist, const std::string& album);

struct LoudnessScanEvents {
    std::function<void(const FileKey&, const ReplayGainValues&)> Measured; // main thread, per file
    std::function<void(int done, int total)> Progress;                     // main thread, files so far
    std::function<void(int measured, int skipped)> Finished;               // main thread, once, last
    // Main thread, once, last, instead of Finished when Cancel stopped the scan first.
    std::function<void(int measured)> Cancelled;
};

class LoudnessScan {
public:
    // Main thread. Starts measuring at once.
    LoudnessScan(IMainThreadPoster& poster, std::vector<LoudnessJob> jobs, LoudnessScanEvents events);
    // Main thread. Stops the measuring where it is and waits for the thread; nothing it posted runs
    // afterwards (Finished neither).
    ~LoudnessScan();
    LoudnessScan(const LoudnessScan&) = delete;
    LoudnessScan& operator=(const LoudnessScan&) = delete;

    // Any thread: the files to measure (of the albums not skipped).
    int Total() const { return FTotal; }
    // Main thread. Stops the measuring at the next file (or inside a long one) without waiting;
    // Cancelled reports the end, unless Finished was on its way already.
    void Cancel();

private:
    void Run();

    std::vector<LoudnessJob> Jobs;
    LoudnessScanEvents Events;
    int FTotal = 0;
    std::atomic<bool> FCancelled{false};
    std::atomic<bool> Stop{false};
    MainThreadQueue Main; // the reports, run in order; cancelled by the destructor
    std::thread Thread;   // last: started when everything else exists
};

} // namespace kelvaton
