// TALDSAudioPlayer: its properties and operations, the start and stop procedures, the seek, and the
// chain's events on the main thread. The delivery pump is in ALDSAudioPlayerDelivery.cpp, progress in
// ALDSAudioPlayerProgress.cpp, the join of the next file in ALDSAudioPlayerJoin.cpp.

#include "audio/ALDSAudioPlayer.h"

#include "audio/ALNotifications.h"
#include "platform/ChainError.h"
#include "platform/DecodeChain.h"

namespace kelvaton {

namespace {

constexpr double NominalRate = 1000.0 / 10.0;
constexpr const char* StartFailedText = "Can't start player.";

bool SameStream(const FormatRecord& a, const FormatRecord& b) {
    return a.Channels == b.Channels && a.SamplesPerSec == b.SamplesPerSec && a.BlockAlign == b.BlockAlign &&
           a.ChannelMask == b.ChannelMask;
}

} // namespace

TALDSAudioPlayer::TALDSAudioPlayer(IMainThreadPoster& poster)
    : Poster(poster),
      Output(*this, [this](const TALStageLock& lock, const NotifyPtr& n) { OutputUpstream(lock, n); }),
      EnableIn(*this, [this](const bool& v) { PostToMain([this, v] { SetEnabled(v); }); }),
      FileNameIn(*this, [this](const std::string& v) { PostToMain([this, v] { SetFileName(v); }); }),
      ProgressOut(*this, 0),
      PauseIn(*this, [this](const bool& v) { PostToMain([this, v] { SetPaused(v); }); }),
      ClockIn(*this, [this](const TALStageLock& lock, const NotifyPtr& n) { ClockTick(lock, n); }),
      MainWork(poster) {
    NotifyThread = std::thread([this] { NotifyThreadLoop(); });
}

TALDSAudioPlayer::~TALDSAudioPlayer() {
    // Nothing posted runs from here on (waits for a posted item in progress).
    MainWork.Cancel();
    {
        TALGraphWriteLock graph;
        auto lock = Lock();
        StopProcedure(lock, Announce::None, true);
    }
    Join.EndedChains.clear(); // their release was posted, and no longer runs
    Output.SendStop();
    Terminating = true;
    Wake.Set();
    NotifyThread.join();
    DisconnectAll();
}

// ---- Main-thread plumbing ------------------------------------------------------------------------

void TALDSAudioPlayer::PostToMain(std::function<void()> fn) {
    MainWork.Post(std::move(fn));
}

// ---- Properties ----------------------------------------------------------------------------------

bool TALDSAudioPlayer::Enabled() const {
    auto lock = Lock();
    return FEnabled;
}

void TALDSAudioPlayer::SetEnabled(bool v) {
    if (v)
        Start();
    else
        Stop();
}

bool TALDSAudioPlayer::Paused() const {
    auto lock = Lock();
    return FPaused;
}

void TALDSAudioPlayer::SetPaused(bool v) {
    {
        auto lock = Lock();
        if (!State.Started(lock)) {
            FPaused = v;
            return;
        }
    }
    if (v)
        Pause();
    else
        Resume();
}

TSLClockSource TALDSAudioPlayer::ClockSource() const {
    auto lock = Lock();
    return FClockSource;
}

void TALDSAudioPlayer::SetClockSource(TSLClockSource v) {
    auto lock = Lock();
    FClockSource = v;
    if (!Chain)
        return;
    Chain->Stop();
    ApplyPacing(lock);
    if (FEnabled && State.Started(lock)) {
        Chain->Run();
        if (FPaused)
            Chain->Pause();
    }
}

bool TALDSAudioPlayer::Loop() const {
    auto lock = Lock();
    return FLoop;
}

void TALDSAudioPlayer::SetLoop(bool v) {
    auto lock = Lock();
    FLoop = v;
}

std::string TALDSAudioPlayer::FileName() const {
    auto lock = Lock();
    return FFileName;
}

void TALDSAudioPlayer::SetFileName(const std::string& name) {
    bool enabled = false;
    bool restart = false;
    {
        auto lock = Lock();
        if (name == FFileName)
            return;
        FFileName = name;
        enabled = FEnabled;
        restart = FRestartOnNewFile;
    }
    if (enabled && restart) {
        Stop();
        Start();
    } else if (enabled) {
        {
            TALGraphWriteLock graph;
            auto lock = Lock();
            StopProcedure(lock, Announce::None, true);
            FEnabled = true;
        }
        StartProcedure(false, true);
        auto lock = Lock();
        if (!State.Ready(lock))
            FEnabled = false;
    } else {
        TALGraphWriteLock graph;
        auto lock = Lock();
        if (Chain)
            StopProcedure(lock, Announce::None, true);
    }
}

bool TALDSAudioPlayer::RestartOnNewFile() const {
    auto lock = Lock();
    return FRestartOnNewFile;
}

void TALDSAudioPlayer::SetRestartOnNewFile(bool v) {
    auto lock = Lock();
    FRestartOnNewFile = v;
}

std::int32_t TALDSAudioPlayer::PumpPriority() const {
    auto lock = Lock();
    return FPumpPriority;
}

void TALDSAudioPlayer::SetPumpPriority(std::int32_t v) {
    auto lock = Lock();
    FPumpPriority = v;
}

std::uint32_t TALDSAudioPlayer::BuffersAhead() const {
    auto lock = Lock();
    return FBuffersAhead;
}

void TALDSAudioPlayer::SetBuffersAhead(std::uint32_t v) {
    auto lock = Lock();
    FBuffersAhead = v;
}

void TALDSAudioPlayer::SetOnProgress(ProgressEvent handler) {
    auto lock = Lock();
    FOnProgress = std::move(handler);
}

void TALDSAudioPlayer::SetOnStop(NotifyEvent handler) {
    auto lock = Lock();
    FOnStop = std::move(handler);
}

void TALDSAudioPlayer::SetOnEnded(NotifyEvent handler) {
    auto lock = Lock();
    FOnEnded = std::move(handler);
}

FormatRecord TALDSAudioPlayer::Format() const {
    auto lock = Lock();
    return FFormat;
}

// ---- Operations ----------------------------------------------------------------------------------

void TALDSAudioPlayer::Start() {
    {
        auto lock = Lock();
        if (FEnabled)
            return;
        FEnabled = true;
    }
    // A failure leaves by exception with Enabled still true (the next Stop clears it).
    StartProcedure(false, false);
    auto lock = Lock();
    if (!State.Ready(lock))
        FEnabled = false;
}

void TALDSAudioPlayer::Stop() {
    TALGraphWriteLock graph; // no delivery anywhere in the chain while the player stops
    auto lock = Lock();
    if (!FEnabled)
        return;
    const bool started = State.Started(lock);
    if (started) {
        HeldPosition = HeardAt(lock); // what the pacer holds of ours is dropped, not heard
        DropDelivered(lock);
    } // what waits for the ear is not heard after the stop
    StopProcedure(lock, FRestartOnNewFile ? Announce::EndStop : Announce::None, FFileName != OpenedFileName);
}

void TALDSAudioPlayer::Pause() {
    auto lock = Lock();
    if (FPaused)
        return;
    // What the mixer still takes after the pause waits at the paused device: the position heard
    // stays where it was until the resume.
    const std::int64_t at = HeardAt(lock);
    if (FEnabled) {
        Output.Notify(MakeNotify<TOWSLPauseOperation>());
        Output.Notify(MakeNotify<HoldDeviceOperation>(true));
    }
    if (State.Started(lock) && Chain)
        FPaused = Chain->Pause();
    if (FPaused)
        HeldPosition = at;
    if (FPaused && Join.Chain)
        Join.Chain->Pause();
}

void TALDSAudioPlayer::Resume() {
    auto lock = Lock();
    if (!FPaused)
        return;
    FPaused = false;
    if (State.Started(lock))
        HeldPosition.reset();
    if (FEnabled) {
        Output.Notify(MakeNotify<TOWSLResumeOperation>());
        Output.Notify(MakeNotify<HoldDeviceOperation>(false));
        if (State.Ready(lock) && Chain)
            Chain->Run();
        if (Join.Pending && Join.Chain)
            Join.Chain->Run();
        Wake.Set(); // delivering ahead, what waited in the queue goes on now
    }
}

void TALDSAudioPlayer::Seek(std::int64_t position) {
    bool open = false;
    {
        auto lock = Lock();
        open = !State.Ready(lock) && !FFileName.empty();
    }
    if (open && !OpenChain())
        return;
    DecodeChain* chain = nullptr;
    Epoch run;
    {
        auto lock = Lock();
        if (!Chain)
            return;
        chain = Chain.get();
        run = BeginSeek(lock, position);
    }
    // The chain's seek waits (up to seconds) for the chain to settle at the new place. Without the
    // stage lock the pacer's takes go on meanwhile, so the sound device is never held up by it.
    // Only the main thread replaces or closes the chain, and the join is given up: chain stays.
    chain->Seek(position);
    auto lock = Lock();
    State.SetSeeking(lock, false);
    Wake.Set(); // what came in of the new place while the delivery passes waited goes out now
    if (run != RunEpoch.load() || chain != Chain.get())
        return; // stopped or closed meanwhile: nothing of the seek is left to finish
    // A progress report of the old place may still be on its way to the main thread: it reads the
    // new place when it gets there.
    if (State.Ready(lock))
        ComputeProgress(lock);
}

Epoch TALDSAudioPlayer::BeginSeek(const TALStageLock& lock, std::int64_t position) {
    if (State.Started(lock) && FEnabled)
        DropDelivered(lock); // nothing of the old place is heard after the seek
    DropJoin(lock);          // nor anything of a file that was to follow it
    if (RunAhead) {
        // What was decoded for the old place goes too.
        Frames.DropUnread();
        Starving = true;
    }
    const std::int64_t target = std::max<std::int64_t>(position, 0);
    BeginPlace(lock, target);
    HeldPosition.reset();
    if (FPaused)
        HeldPosition = target;
    // No delivery pass sends until the seek is done: a chunk of the old place still coming in
    // before the chain's seek drops what is unread would go out as the new place's.
    State.SetSeeking(lock, true);
    // The new run begins before the seek: near the end of a file the new place can be decoded to
    // the end before the seek returns, and that end belongs to the new run.
    NewRun();
    return RunEpoch.load();
}

void TALDSAudioPlayer::DropDelivered(const TALStageLock&) {
    Output.Notify(MakeNotify<DropQueuedOperation>());
    // The consumer holds nothing of ours now: everything sent counts as taken, and no mark of it
    // will move the position heard.
    ConsumedFrames = SentFrames;
    Frames.DropHeld();
    WakeDecoder();
}

std::int64_t TALDSAudioPlayer::GetPosition() const {
    auto lock = Lock();
    if (!Chain)
        return 0;
    // Delivering ahead, the decoder is up to half a second past what is heard: the position is
    // that of what the pacer has taken.
    const std::int64_t position = HeardAt(lock);
    // A looping player never stops at the end. From the last chunk until the rewind that the
    // chain's end runs on the main thread, the chain stands at its end; meanwhile the player
    // reports the beginning it is going back to, so nobody takes the moment for a track that has
    // ended.
    if (FLoop && State.Running(lock)) {
        const std::int64_t end = Chain->Duration();
        if (end > 0 && position >= end)
            return 0;
    }
    return position;
}

std::int64_t TALDSAudioPlayer::GetStopPosition() const {
    auto lock = Lock();
    if (!Chain)
        return 0;
    const std::int64_t length = Chain->Duration();
    return length > 0 || Chain->EndReached() ? length : UnknownStopPosition;
}

void TALDSAudioPlayer::Close() {
    auto lock = Lock();
    CloseLocked(lock);
}

// ---- Procedures ----------------------------------------------------------------------------------

void TALDSAudioPlayer::StartProcedure(bool fromStep2, bool compareFormat) {
    {
        auto lock = Lock();
        if (FFileName.empty())
            return;
        // 1. Does anybody downstream want to pace us?
        if (!fromStep2)
            AskForPacer(lock);
        // 2.
        if (State.Started(lock))
            return;
        FirstTick = true;
    }
    // 3. / 4. Rewind the chain we have, or build one (without holding any lock).
    bool rewound = false;
    {
        auto lock = Lock();
        if (Chain && Chain->Seekable()) {
            Rewind(lock, false);
            State.Opened(lock);
            rewound = true;
        }
    }
    if (!rewound && !OpenChain())
        return;

    auto lock = Lock();
    if (!Chain)
        return;
    // 5. / 6.
    AnnounceFormat(lock, compareFormat);
    // 7.
    OpenedFileName = FFileName;
    BeginDelivery(lock);
    // 8. (GStreamer counts in time throughout; positions need no unit switch.)
    // 9. Run.
    NewRun();
    if (!Chain->Run()) {
        Chain->Stop();
        FGraph.ReportError(*this, StartFailedText, 0);
        return;
    }
    if (FPaused)
        Chain->Pause();
    State.Run(lock);
    BlockDelivered.Set();
    // 10.
    if (FClockSource == TSLClockSource::csInternal)
        Output.Notify(MakeNotify<TOWStartPumpOperation>());
}

void TALDSAudioPlayer::AskForPacer(const TALStageLock& lock) {
    auto request = MakeNotify<TOWPumpRequestOperation>(this, 1.0, FPumpPriority);
    Output.Notify(request);
    SelfPaced = request->PacingStage() == this || request->PacingStage() == nullptr;
    PacingStage = SelfPaced ? nullptr : request->PacingStage();
    RunAhead = !SelfPaced && request->PacerTellsTaken();
    Ahead = RunAhead;
    ApplyPacing(lock);
}

void TALDSAudioPlayer::AnnounceFormat(const TALStageLock&, bool compareFormat) {
    const DecodedFormat& decoded = Chain->Format();
    const FormatRecord record =
        MakeFormatRecord(decoded.SampleRate, decoded.ChannelMask, decoded.Channels, decoded.Bits);
    if (compareFormat && SameStream(record, FFormat))
        return; // the stream goes on downstream without a new announcement
    // The pacer still takes what it holds of the last stream, in frames told in this one's.
    Frames.ReframeHeld(FFormat.BlockAlign, record.BlockAlign);
    FFormat = record;
    if (compareFormat)
        Output.Notify(MakeNotify<TOWStopOperation>());
    Output.Notify(MakeNotify<TOWStartWaveOperation>(FFormat, 0, NominalRate));
}

void TALDSAudioPlayer::BeginDelivery(const TALStageLock& lock) {
    Primed = false;
    BlockCount = 0;
    // What the pacer still holds of the last run plays before this one: it counts as sent, so this
    // run only tops it up to the lead (else every new start would leave that much more waiting in
    // front of what is heard), and this run's first block is heard after it.
    SentFrames = RunAhead ? HeldFrames() : 0;
    ConsumedFrames = 0;
    if (!RunAhead)
        Frames.DropHeld();
    Starving = true;
    BeginPlace(lock, 0);
    HeldPosition.reset();
    if (FPaused)
        HeldPosition = 0; // a start always begins at the beginning of the file
    ApplyPacing(lock);
}

std::unique_ptr<DecodeChain> TALDSAudioPlayer::MakeChain(const std::string& path, Epoch epoch) {
    std::string name;
    {
        auto lock = Lock();
        name = FGraph.RegistrationName(this);
    }
    DecodeChain::Callbacks callbacks;
    callbacks.Ring = &Frames;
    callbacks.OnFrames = [this] {
        // Delivering ahead, the notify thread wants a chunk only when it ran out of them.
        if (!Ahead.load() || Starving.exchange(false))
            Wake.Set();
    };
    // Delivering ahead, a chunk of the old place that came in while Seek() cleared the ring would
    // be sent as the new place's and move the position heard back to where the seek left.
    // (A rewind at the end of a looping file keeps the file's tail that waits in the ring.)
    callbacks.OnSeekBegins = [this] {
        // The ring's consumer is whoever holds the stage lock; a seek waits without it.
        auto lock = Lock();
        if (!State.Seeking(lock))
            return;
        if (RunAhead)
            Frames.DropUnread();
        // What is still unread of the old place is sent before the new place's first frame.
        if (FFormat.BlockAlign != 0)
            Place.StartFrame = SentFrames + Frames.UnreadBytes() / FFormat.BlockAlign;
    };
    callbacks.OnEndOfStream = [this, epoch] {
        const ChainStamp sent{RunEpoch.load(), epoch};
        PostToMain([this, sent] { HandleEndOfStream(sent); });
    };
    callbacks.OnError = [this](const std::string&, std::uint32_t) {
        const Epoch run = RunEpoch.load();
        PostToMain([this, run] { HandleAbort(run); });
    };
    callbacks.OnWarning = [this](const std::string& text, std::uint32_t code) {
        PostToMain([this, text, code] { FGraph.ReportWarning(*this, text, code); });
    };
    return DecodeChain::Open(path, std::move(callbacks), name);
}

bool TALDSAudioPlayer::OpenChain() {
    std::string path;
    Epoch epoch;
    {
        auto lock = Lock();
        DropJoin(lock);
        CloseLocked(lock);
        LastProgress = -1;
        ReportedProgress = -1;
        path = FFileName;
        LastChainEpoch = LastChainEpoch.Next();
        epoch = LastChainEpoch;
    }
    std::unique_ptr<DecodeChain> chain;
    try {
        chain = MakeChain(path, epoch);
    } catch (const ChainError& e) {
        // The chain is already gone; report (throws unless OnError handles it).
        FGraph.ReportError(*this, e.what(), e.Code());
        return false;
    }
    auto lock = Lock();
    // No chain writes into the ring now: it can grow for this file's format before its chain runs.
    const DecodedFormat& f = chain->Format();
    Frames.Reserve(2 * AheadBytes(f));
    Chain = std::move(chain);
    ChainEpoch = epoch;
    State.Opened(lock);
    ApplyPacing(lock);
    if (FGraph.OnGraphBuilt)
        FGraph.OnGraphBuilt(*this);
    return true;
}

void TALDSAudioPlayer::StopProcedure(const TALStageLock& lock, Announce announce, bool close) {
    if (State.Ready(lock) && Chain) {
        Chain->Stop();
        FirstTick = true;
        if (FOnStop)
            FOnStop(*this);
        if (announce == Announce::EndStop)
            Output.SendEndStop();
        else if (announce == Announce::Stop)
            Output.SendStop();
    }
    DropJoin(lock);
    if (close)
        CloseLocked(lock);
    Frames.DropUnread();
    // A stopped run rewinds no more: the next start seeks to the beginning.
    State.Stopped(lock, Chain != nullptr);
    FEnabled = false;
    NewRun();
}

void TALDSAudioPlayer::CloseLocked(const TALStageLock& lock) {
    // Destroying the chain waits for GStreamer's threads; they never take the stage lock.
    Chain.reset();
    State.Closed(lock);
    HeldPosition.reset();
    NewRun();
}

void TALDSAudioPlayer::Rewind(const TALStageLock& lock, bool run) {
    if (State.Rewinding(lock) || !Chain)
        return;
    State.SetRewinding(lock, true);
    ApplyPacing(lock); // resets the credits
    // The new run begins before the seek: a short file can be decoded to its end again before the
    // seek returns, and that end belongs to the new run. (The old run's end has come already.)
    NewRun();
    // The file's tail still waits in the ring, to be sent before the beginning is.
    if (run && FFormat.BlockAlign != 0)
        NextPlace = HeardPlace{SentFrames + Frames.UnreadBytes() / FFormat.BlockAlign, 0};
    Chain->Seek(0);
    if (run) {
        Chain->Run();
        State.RunsAgain(lock);
    }
}

// ---- Chain events (main thread) ------------------------------------------------------------------

void TALDSAudioPlayer::HandleEndOfStream(ChainStamp sent) {
    {
        auto lock = Lock();
        if (sent.Run != RunEpoch.load())
            return;
        if (Join.Pending && sent.Chain == Join.ChainEpoch) {
            Join.Ended = true; // a file shorter than the tail before it: its end counts once it is heard
            CheckJoinHeard(lock);
            return;
        }
        if (Join.Pending)
            return; // the end of the file being joined, told again (a pause and a resume): dealt with
        if (sent.Chain != ChainEpoch || !Chain)
            return;
    }
    if (TryJoin(sent))
        return;
    auto lock = Lock();
    if (sent.Run != RunEpoch.load() || sent.Chain != ChainEpoch || !Chain)
        return;
    // Every chunk of the file is in the queue by now: send what the notify thread has not, so the
    // end of the file is not cut off by the stop below.
    const bool ahead = RunAhead && LastTakenFrames > 0;
    if (!ahead) {
        while (!Frames.Empty())
            DeliveryPass(lock, true);
    }
    State.Ended(lock, ahead && !FLoop);
    if (ahead && !FLoop) {
        // Delivering ahead, the decoder is done long before the ear: what is queued goes on at the
        // pacer's pace, and the end is taken once the pacer has taken what it still holds.
        EndRun = sent.Run;
        CheckEndTaken(lock);
    } else if (!FLoop) {
        PostToMain([this, run = sent.Run] { HandleEndStopRequest(run); });
    }
    ComputeProgress(lock);
    if (FLoop) {
        // This run reached its end, so the rewind that began it is done with, whether or not a
        // delivery pass came in between: a short file decodes whole before the notify thread
        // needs it, and a rewind refused here would leave the chain at its end for good.
        State.SetRewinding(lock, false);
        Rewind(lock, true);
    }
}

void TALDSAudioPlayer::HandleEndStopRequest(Epoch run) {
    NotifyEvent ended;
    {
        auto lock = Lock();
        if (run != RunEpoch.load())
            return;
        StopProcedure(lock, FRestartOnNewFile ? Announce::EndStop : Announce::None, false);
        if (Chain)
            HeldPosition = Chain->Duration(); // at its end: the position equals the stop position
        ended = FOnEnded;
    }
    // The owner may start the next file from here: no lock held.
    if (ended)
        ended(*this);
}

void TALDSAudioPlayer::HandleAbort(Epoch run) {
    {
        auto lock = Lock();
        if (run != RunEpoch.load())
            return;
        if (FGraph.OnAborted)
            FGraph.OnAborted(*this);
    }
    Stop();
}

// ---- Pins ----------------------------------------------------------------------------------------

void TALDSAudioPlayer::OutputUpstream(const TALStageLock& lock, const NotifyPtr& n) {
    if (n->Is<TOWMasterPumpOperation>()) {
        const auto* tick = n->As<TOWMasterPumpOperation>();
        TakeTick(lock, *tick, tick->PacingStage());
    } else if (n->Is<TOWQueryStreamOperation>()) {
        if (!FEnabled || FFileName.empty())
            Output.Notify(MakeNotify<TOWIgnoreStreamOperation>());
    } else if (n->Is<TOWStartSampleRateOperation>()) {
        // Player commands run on the main thread (they build and drive the chain).
        PostToMain([this] { StartProcedure(true, false); });
    } else if (n->Is<TOWStopOperation>()) {
        PostToMain([this] {
            TALGraphWriteLock graph;
            auto lock = Lock();
            StopProcedure(lock, Announce::Stop, false);
        });
    }
}

} // namespace kelvaton
