#pragma once
// The loudness of a recording by EBU R128 (through libebur128): its integrated loudness in LUFS and
// its true peak (4 times oversampled, as R128 asks), for one file, and for an album of files
// measured as one programme. The measuring keeps the energy of each of R128's 400 ms blocks (some
// 15 KB for three minutes), not the samples, so an album of many files can be held while its files
// are measured one after another. Exact, where R128's histogram would round to its bins.
//
// Threads: any one thread per object (the loudness thread). MeasureFile decodes on GStreamer's
// streaming thread of a pipeline of its own, put at the lowest nice value while it serves us, and
// blocks the caller until the file is decoded, a stop is asked, or it fails.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvaton {

class LoudnessMeasure {
public:
    // A measure of a stream of `channels` interleaved channels at `rate` frames a second. Throws
    // std::invalid_argument for a stream libebur128 cannot measure (no channels, a rate of 0).
    LoudnessMeasure(unsigned channels, unsigned rate);
    ~LoudnessMeasure();
    LoudnessMeasure(const LoudnessMeasure&) = delete;
    LoudnessMeasure& operator=(const LoudnessMeasure&) = delete;

    // Adds `frames` interleaved frames of samples in −1 … 1.
    void Add(const float* samples, std::size_t frames);

    // Integrated loudness in LUFS; nothing finite for silence (or less than 400 ms): then −inf.
    double IntegratedLufs() const;
    // The largest true peak of any channel, 1.0 at full scale.
    double TruePeak() const;
    // Integrated loudness of several measures as one programme (an album); −inf as above.
    static double IntegratedLufsOf(const std::vector<const LoudnessMeasure*>& measures);

    // Decodes the file (GStreamer, local files only) and measures all of it. Throws ChainError
    // when it cannot be decoded; nullptr when `stop` became true before the end. The stop is seen
    // between two pieces of the decoded stream (a second at most while a decoder works), so a long
    // file does not hold it. `decoded`, when given, is called on the caller's thread after each
    // piece with the frames measured so far.
    static std::unique_ptr<LoudnessMeasure>
    MeasureFile(const std::string& path, const std::atomic<bool>& stop,
                const std::function<void(std::uint64_t frames)>& decoded = {});

private:
    struct State;
    std::unique_ptr<State> FState;
};

} // namespace kelvaton
