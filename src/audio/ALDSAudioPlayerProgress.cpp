// TALDSAudioPlayer: progress in thousandths of the file, worked out on the delivering thread and
// reported (OnProgress, ProgressPin) on the main thread.

#include "audio/ALDSAudioPlayer.h"

#include "platform/DecodeChain.h"

namespace kelvaton {

namespace {

constexpr int ProgressMaximum = 1000;

} // namespace

void TALDSAudioPlayer::ComputeProgress(const TALStageLock& lock) {
    if ((!FOnProgress && !ProgressOut.IsConnected()) || !Chain || !Chain->Seekable())
        return;
    const std::int64_t position = HeardAt(lock);
    const std::int64_t stop = Chain->Duration();
    // A duration of zero would divide by zero below.
    if (stop == 0)
        return;
    // Multiplied before dividing to keep the thousandths: 30 s into a 120 s file is 300,000,000 *
    // 1000 / 1,200,000,000 = 250.
    const int value = static_cast<int>(position * ProgressMaximum / stop);
    if (value == LastProgress)
        return;
    LastProgress = value;
    {
        std::lock_guard progress(ProgressMutex);
        ProgressValue = value;
        ProgressMax = ProgressMaximum;
    }
    // The post carries no value: HandleProgress reads the newest one, so of several posts waiting
    // together the first reports it and the rest find it already reported.
    PostToMain([this] { HandleProgress(); });
}

void TALDSAudioPlayer::HandleProgress() {
    int value = 0;
    int maximum = ProgressMaximum;
    {
        std::lock_guard progress(ProgressMutex);
        value = ProgressValue;
        maximum = ProgressMax;
    }
    if (value == ReportedProgress)
        return;
    ReportedProgress = value;
    ProgressEvent handler;
    {
        auto lock = Lock();
        handler = FOnProgress;
    }
    // Called on a copy after the stage lock is released, so the handler does not run under it.
    if (handler)
        handler(*this, 0, maximum, value);
    ProgressOut.SetValue(value);
}

} // namespace kelvaton
