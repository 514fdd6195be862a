// TALDSAudioPlayer: the delivery pump. NotifyThread's passes turn the decoded frames waiting in
// the ring into blocks and send them; the pacer's ticks tell what it took (TakeFrames) or release
// the decoder (credits); the end of the file is taken once the pacer has taken what it holds.
// Everything here runs with the stage lock held.

#include "audio/ALDSAudioPlayer.h"

#include "audio/ALAudioBuffer.h"
#include "audio/ALNotifications.h"
#include "platform/DecodeChain.h"
#include "platform/ThreadName.h"

namespace kelvaton {

namespace {

constexpr int MaxChunksPerPass = 11;

} // namespace

void TALDSAudioPlayer::NotifyThreadLoop() {
    NameThisThread("player-notify");
    RaiseStreamThreadPriority();
    for (;;) {
        Wake.Wait();
        if (Terminating)
            return;
        auto lock = Lock();
        DeliveryPass(lock);
    }
}

void TALDSAudioPlayer::DeliveryPass(const TALStageLock& lock, bool all) {
    if (State.Seeking(lock))
        return; // the seek wakes us when it is done
    State.SetRewinding(lock, false);
    int sent = 0;
    const std::uint32_t blockAlign = FFormat.BlockAlign;
    const std::uint64_t lead =
        static_cast<std::uint64_t>(std::int64_t{FFormat.SamplesPerSec} * LeadTime100ns / 10'000'000);
    for (int i = 0; (all || i < MaxChunksPerPass) && blockAlign != 0; ++i) {
        if (RunAhead && !all && (FPaused || HeldFrames() >= lead))
            break;
        const std::optional<FrameRing::Mark> next = Frames.Peek();
        if (!next) {
            // The next chunk wakes us; one that came just before the mark is taken now.
            Starving = true;
            if (Frames.Empty())
                break;
            Starving = false;
            continue;
        }
        const auto frames = static_cast<std::uint32_t>(next->Bytes / blockAlign);
        if (frames == 0) {
            Frames.Skip();
            continue;
        }
        TALAudioBuffer block(FFormat, frames);
        Frames.Read(block.WritePointer(), std::size_t{frames} * blockAlign);
        block.SetTimeStamp(true, next->Start, next->End);
        SentFrames += frames;
        if (!RunAhead) {
            // Nobody tells what is taken: it counts as taken, and as heard.
            Frames.Taken(std::size_t{frames} * blockAlign);
            ConsumedFrames = SentFrames;
        }
        Output.SendBlock(block);
        ++sent;
        CountPrimed(lock);
    }
    if (sent > 0) {
        BlockDelivered.Set();
        WakeDecoder(); // room was made in the ring
    }
    CheckJoinHeard(lock); // the last of a short joined file may come after the last take
    if (State.Ready(lock))
        ComputeProgress(lock);
}

void TALDSAudioPlayer::TakeFrames(const TALStageLock& lock, std::uint32_t frames) {
    ConsumedFrames += frames;
    LastTakenFrames = frames;
    Frames.Taken(std::size_t{frames} * FFormat.BlockAlign);
    WakeDecoder();
    if (NextPlace && ConsumedFrames >= NextPlace->StartFrame) {
        Place = *NextPlace; // the tail before a loop's rewind is heard
        NextPlace.reset();
    }
    CheckJoinHeard(lock);
    CheckEndTaken(lock);
    if (State.Ready(lock))
        ComputeProgress(lock);
    const auto refill =
        static_cast<std::uint64_t>(std::int64_t{FFormat.SamplesPerSec} * RefillTime100ns / 10'000'000);
    if (!RunAhead || HeldFrames() < refill)
        Wake.Set(); // keep the pacer supplied
}

void TALDSAudioPlayer::CountPrimed(const TALStageLock&) {
    if (Primed)
        return;
    if (BlockCount == FBuffersAhead) {
        Output.Notify(MakeNotify<TOWSLResumeOperation>());
        Primed = true;
    } else {
        ++BlockCount;
    }
}

std::int64_t TALDSAudioPlayer::LivePosition(const TALStageLock&) const {
    const HeardPlace& place = NextPlace && ConsumedFrames >= NextPlace->StartFrame ? *NextPlace : Place;
    if (ConsumedFrames <= place.StartFrame || FFormat.SamplesPerSec == 0)
        return place.Offset;
    return place.Offset + static_cast<std::int64_t>((ConsumedFrames - place.StartFrame) * 10'000'000 /
                                                    FFormat.SamplesPerSec);
}

std::int64_t TALDSAudioPlayer::HeardAt(const TALStageLock& lock) const {
    if (HeldPosition)
        return *HeldPosition;
    // Played to its end (the pacer has taken all but less than one of its blocks): the stop the end
    // posted is on its way.
    if (State.Phase(lock) == PlayerPhase::Finished && Chain)
        return Chain->Duration();
    return LivePosition(lock);
}

void TALDSAudioPlayer::BeginPlace(const TALStageLock&, std::int64_t offset) {
    Place = HeardPlace{SentFrames, offset};
    NextPlace.reset();
}

void TALDSAudioPlayer::CheckEndTaken(const TALStageLock& lock) {
    if (State.Phase(lock) != PlayerPhase::Ending || !Frames.Empty() || HeldFrames() >= LastTakenFrames)
        return;
    State.EndTaken(lock);
    const Epoch run = EndRun;
    PostToMain([this, run] { HandleEndStopRequest(run); });
}

void TALDSAudioPlayer::ApplyPacing(const TALStageLock&) {
    if (!Chain)
        return;
    const bool external = FClockSource == TSLClockSource::csExternal;
    Chain->SetCreditGated(external || (!SelfPaced && !RunAhead));
    if (RunAhead && !external) {
        Chain->SetRunAhead(AheadBytes(Chain->Format()));
    } else {
        Chain->SetRunAhead(0);
    }
}

std::size_t TALDSAudioPlayer::AheadBytes(const DecodedFormat& f) {
    return static_cast<std::size_t>(std::int64_t{f.SampleRate} * AheadTime100ns / 10'000'000) *
           f.BlockAlign();
}

void TALDSAudioPlayer::WakeDecoder() {
    // Behind a join the file that decodes is the next one: its backlog counts the tail before it.
    if (DecodeChain* decoding = (Join.Pending && Join.Chain) ? Join.Chain.get() : Chain.get())
        decoding->Consumed();
}

void TALDSAudioPlayer::TakeTick(const TALStageLock& lock, const TOWNotifyOperation& tick,
                                const TALStage* pacer) {
    if (RunAhead && FClockSource == TSLClockSource::csInternal && pacer == PacingStage) {
        if (const auto* pump = dynamic_cast<const TOWMasterPumpOperation*>(&tick);
            pump && pump->Frames() > 0) {
            TakeFrames(lock, pump->Frames());
            return;
        }
    }
    if (!State.Running(lock))
        return;
    const bool paced = FClockSource == TSLClockSource::csExternal || !SelfPaced;
    const bool fromPacer = FClockSource == TSLClockSource::csExternal || pacer == PacingStage;
    if (paced && fromPacer && (tick.SequenceNumber() != LastTickId || FirstTick) && Chain) {
        BlockDelivered.Reset();
        Chain->AddCredit();
    }
    FirstTick = false;
    LastTickId = tick.SequenceNumber();
}

void TALDSAudioPlayer::ClockTick(const TALStageLock& lock, const NotifyPtr& n) {
    if (FClockSource != TSLClockSource::csExternal)
        return;
    // The tick runs with the stage lock held, which the delivery pass needs: it cannot wait here for
    // the block it released, so it returns at once.
    TakeTick(lock, *n, nullptr);
}

} // namespace kelvaton
