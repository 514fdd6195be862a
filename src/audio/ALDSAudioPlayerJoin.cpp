// TALDSAudioPlayer: joining the next file to the end of this one in the same stream.

#include "audio/ALDSAudioPlayer.h"

#include "platform/ChainError.h"
#include "platform/DecodeChain.h"

namespace kelvaton {

void TALDSAudioPlayer::SetNextFileName(const std::string& name) {
    auto lock = Lock();
    FNextFileName = name;
}

std::string TALDSAudioPlayer::NextFileName() const {
    auto lock = Lock();
    return FNextFileName;
}

void TALDSAudioPlayer::SetOnJoined(NotifyEvent handler) {
    auto lock = Lock();
    FOnJoined = std::move(handler);
}

bool TALDSAudioPlayer::TryJoin(ChainStamp ended) {
    const auto stillEnding = [&](const TALStageLock& lock, const std::string& next) {
        // Delivering ahead to a pacer that tells what it takes, of the chain that ended, with
        // nothing since: no stop, seek, rewind, new file, Loop or change of the next file. (A file
        // shorter than what is decoded ahead ends before the pacer has taken anything.)
        return ended.Run == RunEpoch.load() && ended.Chain == ChainEpoch && Chain && State.Started(lock) &&
               RunAhead && FClockSource == TSLClockSource::csInternal && !FLoop && !Join.Pending &&
               !FNextFileName.empty() && FNextFileName == next;
    };
    std::string next;
    Epoch nextEpoch;
    {
        auto lock = Lock();
        next = FNextFileName;
        if (!stillEnding(lock, next))
            return false;
        LastChainEpoch = LastChainEpoch.Next();
        nextEpoch = LastChainEpoch;
    }
    // Declared before the lock below: a chain that is not kept closes after the lock is let go.
    std::unique_ptr<DecodeChain> chain;
    try {
        chain = MakeChain(next, nextEpoch);
    } catch (const ChainError&) {
        // Not joined: this file ends as without a next one, and the owner's own start of the next
        // file reports why it cannot be played.
        return false;
    }
    auto lock = Lock();
    if (!stillEnding(lock, next))
        return false;
    const DecodedFormat& f = chain->Format();
    if (MakeFormatRecord(f.SampleRate, f.ChannelMask, f.Channels, f.Bits) != FFormat)
        return false; // another stream: it starts anew, as without a join
    Join.Chain = std::move(chain);
    Join.ChainEpoch = nextEpoch;
    Join.Name = next;
    FNextFileName.clear(); // taken: the owner names the file after it once the join is heard
    Join.Pending = true;
    Join.Ended = false;
    // Every chunk of the ended file is queued by now (its end comes after its last chunk): the
    // next file's first frame is sent after them.
    Join.AtFrame = SentFrames + Frames.UnreadBytes() / FFormat.BlockAlign;
    Join.Chain->SetCreditGated(false);
    Join.Chain->SetRunAhead(AheadBytes(f));
    if (!FPaused)
        Join.Chain->Run();
    return true;
}

void TALDSAudioPlayer::CheckJoinHeard(const TALStageLock& lock) {
    if (!Join.Pending)
        return;
    // Everything of both files is with the pacer, and what it still holds is less than one of its
    // blocks: it takes no more, so the join counts as heard (and the joined file's end follows).
    const bool allHeld = Join.Ended && Frames.Empty() && HeldFrames() < LastTakenFrames;
    if (ConsumedFrames >= Join.AtFrame || allHeld)
        JoinHeard(lock);
}

void TALDSAudioPlayer::JoinHeard(const TALStageLock& lock) {
    Join.Pending = false;
    Join.EndedChains.push_back(std::move(Chain));
    Chain = std::move(Join.Chain);
    ChainEpoch = Join.ChainEpoch;
    FFileName = Join.Name;
    OpenedFileName = Join.Name;
    State.RunsAgain(lock);
    Place = HeardPlace{Join.AtFrame, 0}; // the joined file is heard from its first frame
    NextPlace.reset();
    if (HeldPosition)
        HeldPosition = LivePosition(lock);
    LastProgress = -1;
    const bool ended = Join.Ended;
    Join.Ended = false;
    const ChainStamp joined{RunEpoch.load(), ChainEpoch};
    PostToMain([this, ended, joined] {
        FinishJoin();
        if (ended)
            HandleEndOfStream(joined);
    });
}

void TALDSAudioPlayer::FinishJoin() {
    std::vector<std::unique_ptr<DecodeChain>> ended;
    NotifyEvent handler;
    {
        auto lock = Lock();
        ended.swap(Join.EndedChains);
        handler = FOnJoined;
    }
    ended.clear(); // waits for their threads: no stage lock held
    if (handler)
        handler(*this);
}

void TALDSAudioPlayer::DropJoin(const TALStageLock&) {
    Join.Pending = false;
    Join.Ended = false;
    Join.Chain.reset();
}

} // namespace kelvaton
