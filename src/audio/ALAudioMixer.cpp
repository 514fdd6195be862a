#include "audio/ALAudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kelvaton {

// ---- Channel items ----

double TALAudioMixerChannelItem::Coeficient() const {
    auto lock = Mixer.Lock();
    return Coeficient_;
}

void TALAudioMixerChannelItem::SetCoeficient(double v) {
    auto lock = Mixer.Lock();
    Coeficient_ = v;
}

bool TALAudioMixerChannelItem::Enabled() const {
    auto lock = Mixer.Lock();
    return Pin.Enabled;
}

void TALAudioMixerChannelItem::SetEnabled(bool v) {
    auto lock = Mixer.Lock();
    Mixer.SetInputEnabled(lock, Pin, v);
}

double TALAudioMixerChannelItem::Gain() const {
    auto lock = Mixer.Lock();
    return Pin.Gain;
}

void TALAudioMixerChannelItem::SetGain(double v) {
    auto lock = Mixer.Lock();
    Pin.Gain = v;
}

std::optional<double> TALAudioMixerChannelItem::NextGain() const {
    auto lock = Mixer.Lock();
    return Pin.NextGain;
}

void TALAudioMixerChannelItem::SetNextGain(std::optional<double> v) {
    auto lock = Mixer.Lock();
    Pin.NextGain = v;
}

TALAudioMixerChannelWaitType TALAudioMixerChannelItem::WaitForDataBefore() const {
    auto lock = Mixer.Lock();
    return Wait_;
}

void TALAudioMixerChannelItem::SetWaitForDataBefore(TALAudioMixerChannelWaitType v) {
    auto lock = Mixer.Lock();
    Wait_ = v;
}

// ---- Mixer ----

TALAudioMixer::TALAudioMixer() = default;

TALAudioMixer::~TALAudioMixer() {
    // Inputs first: each gets a stop, and no delivery can reach us afterwards.
    {
        TALGraphWriteLock graph;
        for (const auto& input : Inputs())
            input->Disconnect();
    }
    {
        auto lock = Lock();
        if (Started_)
            StopOutputStream(lock);
        Clock.reset();
    }
    OutputPin().DisconnectAll();
    // A tick that is running (or waiting for our lock) finishes before we go; later ones do nothing.
    std::lock_guard token(Token->Mutex);
    Token->Alive = false;
}

std::size_t TALAudioMixer::ChannelCount() const {
    TALGraphReadLock graph;
    return Items.size();
}

TALAudioMixerChannelItem& TALAudioMixer::Channel(std::size_t index) {
    TALGraphReadLock graph;
    if (index >= Items.size())
        throw std::out_of_range("mixer channel index");
    return *Items[index];
}

TALAudioMixerChannelItem& TALAudioMixer::AddChannel() {
    TALGraphWriteLock graph;
    TALOWQueuedAudioSinkPin& pin = AddInputPin();
    Items.push_back(std::make_unique<TALAudioMixerChannelItem>(*this, pin));
    return *Items.back();
}

void TALAudioMixer::DeleteChannel(std::size_t index) {
    TALGraphWriteLock graph;
    if (index >= Items.size())
        return;
    Items[index]->Pin.Disconnect(); // the stop runs while the item still exists
    Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(index));
    RemoveInputPin(index);
}

void TALAudioMixer::MoveChannel(std::size_t from, std::size_t to) {
    TALGraphWriteLock graph;
    if (from >= Items.size() || to >= Items.size() || from == to)
        return;
    auto item = std::move(Items[from]);
    Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(from));
    Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
    MoveInputPin(from, to);
}

std::uint32_t TALAudioMixer::BuffersAhead() const {
    auto lock = Lock();
    return BuffersAhead_;
}

void TALAudioMixer::SetBuffersAhead(std::uint32_t v) {
    auto lock = Lock();
    BuffersAhead_ = std::max<std::uint32_t>(v, 1);
}

bool TALAudioMixer::LimitPeaks() const {
    auto lock = Lock();
    return LimitPeaks_;
}

void TALAudioMixer::SetLimitPeaks(bool on) {
    auto lock = Lock();
    if (LimitPeaks_ == on)
        return;
    LimitPeaks_ = on;
    // A gain left lowered from an earlier use would hold down sound that needs nothing.
    for (const auto& input : Inputs())
        input->Limiter.Reset();
}

bool TALAudioMixer::Started() const {
    auto lock = Lock();
    return Started_;
}

std::uint32_t TALAudioMixer::ClockPeriodMs() const {
    auto lock = Lock();
    return ClockSubscribed ? ClockPeriod : 0;
}

std::uint32_t TALAudioMixer::InputBlockLength(std::size_t input) const {
    auto lock = Lock();
    return input < Inputs().size() ? Inputs()[input]->InputBlockLength : 0;
}

std::uint64_t TALAudioMixer::QueuedFrames(std::size_t input) const {
    auto lock = Lock();
    return input < Inputs().size() ? Inputs()[input]->QueuedFrames : 0;
}

const TALAudioMixerChannelItem* TALAudioMixer::ItemOf(const TALStageLock&,
                                                      const TALOWQueuedAudioSinkPin& input) const {
    for (const auto& item : Items)
        if (&item->Pin == &input)
            return item.get();
    return nullptr;
}

std::unique_ptr<ClockSubscription> TALAudioMixer::SubscribeClock(std::uint32_t periodMs,
                                                                 std::function<void()> callback) {
    return SharedClock::Subscribe(periodMs, std::move(callback));
}

void TALAudioMixer::InputNotify(const TALStageLock& lock, TALOWQueuedAudioSinkPin& input,
                                const NotifyPtr& n) {
    if (const auto* start = n->As<TOWStartWaveOperation>()) {
        input.InputFormat = start->Format();
        input.ForgetLastTime();
        input.PumpPhase = 0.0;
        input.FormatKnown = true;
        input.Active = true;
        StartOrRestart(lock);
        // A new stream of this input: its limiter starts from a gain of 1, sized for our blocks here
        // rather than on the first block it limits.
        input.Limiter.Start(AudioFormat().SampleRate(), AudioFormat().BufferSize());
        return;
    }
    if (n->Is<TOWStartPumpOperation>()) {
        if (!Started_)
            StartPumpPending = true;
        else
            OutputPin().Notify(n);
        return;
    }
    if (n->Is<TOWStopOperation>()) {
        // The gate closes while an input we must wait for is not active (the stopping one still is).
        bool gate = false;
        for (const auto& other : Inputs()) {
            const TALAudioMixerChannelItem* item = ItemOf(lock, *other);
            if (item && item->Wait_ == TALAudioMixerChannelWaitType::cwStart && !other->Active)
                gate = true;
        }
        WaitGate = gate;
        input.Refill = true;
        input.Ignored = true;
        input.Active = false;
        const bool anyKnown =
            std::any_of(Inputs().begin(), Inputs().end(), [](const auto& in) { return in->FormatKnown; });
        if (!anyKnown && Started_)
            StopOutputStream(lock);
        return;
    }
    if (const auto* supplied = n->As<TOWSuppliedBufferOperation>()) {
        input.Append(supplied->Buffer());
        if (!input.Paced) {
            TickLocked(lock); // a block whose arrival completes an input block is mixed at once
        } else if (OwedTicks > 0 && TickLocked(lock)) {
            // A source we pace is kept just ahead of what we take: its arrivals are not a clock.
            // Only a clock tick that found too little queued is made up now that the block is here;
            // beyond that the clock alone decides when a block is made (the device's pace).
            --OwedTicks;
        }
        return;
    }
    if (n->Is<TOWIgnoreStreamOperation>()) {
        input.Ignored = true;
        OutputPin().Notify(n);
        return;
    }
    if (n->Is<TOWSLResumeOperation>()) {
        input.Resumed = true;
        input.Ignored = false;
        if (!Started_)
            StartOrRestart(lock);
        return;
    }
    if (n->Is<TOWSLPauseOperation>()) {
        input.Ignored = true;
        return;
    }
    if (n->Is<DropQueuedOperation>()) {
        // The source has moved or stopped: what it queued here is not to be heard any more.
        input.ClearQueue();
        OwedTicks = 0;
        OutputPin().Notify(n);
        return;
    }
    if (const auto* request = n->As<TOWPumpRequestOperation>()) {
        // Our clock is the device's: the source keeps this input supplied just ahead of what we
        // take, told by a tick per block how much that was.
        if (request->Claim(*this, 0, true))
            input.Paced = true;
        return; // not passed on
    }
    OutputPin().Notify(n);
}

void TALAudioMixer::OutputNotify(const TALStageLock&, const NotifyPtr& n) {
    if (n->Is<TOWMasterPumpOperation>()) {
        for (const auto& input : Inputs()) {
            if (!input->FormatKnown || OutputRate <= 0.0)
                continue;
            input->PumpPhase += input->InputFormat.SamplesPerSec / OutputRate;
            while (input->PumpPhase >= 1.0) {
                input->PumpPhase -= 1.0;
                input->NotifyUpstream(n);
            }
        }
        return;
    }
    for (const auto& input : Inputs())
        if (input->IsConnected())
            input->NotifyUpstream(n);
}

void TALAudioMixer::FormatChanged() {
    const auto lock = Lock(); // held already by whoever changed the format
    if (Started_ && !InsideStart)
        StartOrRestart(lock);
}

void TALAudioMixer::ComputeBlockLength(const TALStageLock&, TALOWQueuedAudioSinkPin& input) {
    const double bufferSize = AudioFormat().BufferSize();
    input.InputBlockLength =
        OutputRate > 0.0 ? static_cast<std::uint32_t>(
                               std::nearbyint(bufferSize * input.InputFormat.SamplesPerSec / OutputRate))
                         : 0;
}

void TALAudioMixer::StartOrRestart(const TALStageLock& lock) {
    OutputRate = AudioFormat().SampleRate();
    if (Started_) {
        for (const auto& input : Inputs()) {
            if (input->IsConnected() && input->FormatKnown)
                ComputeBlockLength(lock, *input);
            else
                input->Refill = true;
        }
    } else {
        struct InsideMark {
            bool& Flag;
            explicit InsideMark(bool& f) : Flag(f) { Flag = true; }
            ~InsideMark() { Flag = false; }
        } mark(InsideStart);
        for (const auto& input : Inputs()) {
            if (input->IsConnected() && input->FormatKnown)
                ComputeBlockLength(lock, *input);
            else
                input->Refill = true;
        }
        AudioFormat().SetSampleRate(static_cast<std::uint32_t>(std::nearbyint(OutputRate)));
        // A failure downstream (an output that cannot open its device) travels back to the sender
        // of the input's announcement; we stay unstarted and try again at the next one.
        OutputPin().Notify(MakeNotify<TOWStartWaveOperation>(AudioFormat().Record(), 0, OutputRate));
        Started_ = true;
        if (StartPumpPending)
            OutputPin().Notify(MakeNotify<TOWPumpRequestOperation>(nullptr, 1.0, 0));
        StartPumpPending = false;
    }
    WaitGate = false;
    if (Started_ && !ClockSubscribed) {
        const double blocksPerSecond =
            static_cast<double>(AudioFormat().SampleRate()) / static_cast<double>(AudioFormat().BufferSize());
        const double period = blocksPerSecond > 0.0 ? std::nearbyint(999.0f / blocksPerSecond) : 1000.0;
        ClockPeriod = static_cast<std::uint32_t>(std::clamp(period, 1.0, 60000.0));
        const std::uint64_t generation = ++ClockGeneration;
        Clock = SubscribeClock(ClockPeriod, [this, token = Token, generation] {
            std::lock_guard alive(token->Mutex);
            if (!token->Alive)
                return;
            auto lock = Lock();
            if (generation == ClockGeneration && ClockSubscribed)
                ClockTickLocked(lock);
        });
        ClockSubscribed = true;
    }
}

void TALAudioMixer::StopOutputStream(const TALStageLock&) {
    Started_ = false;
    OutputRate = 0.0;
    ResumeCount = 0;
    ClockSubscribed = false;
    ++ClockGeneration;
    Clock.reset(); // cancels without waiting: a tick waiting for our lock sees the new generation
    OutputPin().SendStop();
}

void TALAudioMixer::SetInputEnabled(const TALStageLock& lock, TALOWQueuedAudioSinkPin& input, bool v) {
    if (input.Enabled == v)
        return;
    input.Enabled = v;
    if (Started_ && input.IsConnected() && input.FormatKnown)
        ComputeBlockLength(lock, input);
}

void TALAudioMixer::Tick() {
    auto lock = Lock();
    ClockTickLocked(lock);
}

void TALAudioMixer::ClockTickLocked(const TALStageLock& lock) {
    if (TickLocked(lock))
        OwedTicks = 0;
    else
        OwedTicks = std::min<std::uint32_t>(OwedTicks + 1, MaxOwedTicks);
}

bool TALAudioMixer::TickLocked(const TALStageLock& lock) {
    const std::uint64_t buffersAhead = BuffersAhead_;
    for (const auto& input : Inputs()) {
        if (!input->IsConnected())
            continue;
        if (input->FormatKnown) {
            if (input->Refill) {
                if (!input->Active || input->QueuedFrames >= buffersAhead * input->InputBlockLength)
                    input->Refill = false;
                continue;
            }
            if (input->Active && input->QueuedFrames < input->InputBlockLength)
                return false; // held back: wait for more of this input
            continue;
        }
        // No announced format: let it through unless it is a live input that is switched off.
        if (!input->Ignored && !input->Refill && !input->Enabled)
            return false;
    }
    return Mix(lock);
}

bool TALAudioMixer::Mix(const TALStageLock& lock) {
    const FormatRecord format = AudioFormat().Record();
    const std::uint32_t bufferSize = AudioFormat().BufferSize();

    for (const auto& input : Inputs()) {
        const TALAudioMixerChannelItem* item = ItemOf(lock, *input);
        if (item && item->Wait_ == TALAudioMixerChannelWaitType::cwStart && !input->Resumed)
            return false;
    }
    if (WaitGate)
        return false;

    TALAudioBuffer mixed(format, bufferSize);
    mixed.Silence();
    TALAudioBuffer scratch;
    bool first = true;
    for (const auto& input : Inputs()) {
        if (!input->IsConnected() || !input->FormatKnown || input->Refill)
            continue;
        const TALAudioMixerChannelItem* item = ItemOf(lock, *input);
        const double coefficient = item ? item->Coeficient_ : 1.0;
        if (!first && scratch.IsEmpty())
            scratch = TALAudioBuffer(format, bufferSize);
        TALAudioBuffer& target = first ? mixed : scratch;
        if (!first)
            target.Silence();
        const std::uint64_t before = input->QueuedFrames;
        const std::uint64_t takenBefore = input->TakenFrames;
        if (!TakeBlock(lock, *input, target, bufferSize))
            target.Silence();
        if (input->Paced && before > input->QueuedFrames)
            Taken.emplace_back(input.get(), static_cast<std::uint32_t>(before - input->QueuedFrames));
        if (first) {
            if (!input->Enabled)
                mixed.Silence();
            else
                ApplyLevel(lock, *input, mixed, takenBefore, coefficient);
            first = false;
        } else if (input->Enabled) {
            ApplyLevel(lock, *input, scratch, takenBefore, coefficient);
            mixed.AddFrom(scratch);
        }
    }
    if (first)
        return false; // no input took part

    OutputPin().SendBlock(mixed);
    // The sources we pace hear what was taken (delivered upstream without waiting for their locks),
    // once the block has gone down the stream: a source that wakes to deliver more then finds our
    // lock free, instead of waking once for the tick and again when the block is through.
    for (const auto& [input, frames] : Taken)
        input->NotifyUpstream(MakeNotify<TOWMasterPumpOperation>(this, frames));
    Taken.clear();
    if (ResumeCount < BuffersAhead_) {
        ++ResumeCount;
    } else if (ResumeCount == BuffersAhead_) {
        ResumeCount = BuffersAhead_ + 10;
        OutputPin().Notify(MakeNotify<TOWSLResumeOperation>());
    }
    return true;
}

void TALAudioMixer::ApplyLevel(const TALStageLock& lock, TALOWQueuedAudioSinkPin& input,
                               TALAudioBuffer& target, std::uint64_t takenBefore, double coefficient) {
    const std::uint64_t takenAfter = input.TakenFrames;
    const double gain = input.GainAt(takenBefore);
    const std::uint32_t frames = target.SampleCount();
    std::uint32_t split = frames;
    double after = gain;
    if (const auto change = input.NextGainChange(); change && change->AtFrame < takenAfter) {
        // The joined file begins inside this block: from its first frame on, its own level (the
        // frames taken map onto the block's frames in proportion when the rate is converted).
        const std::uint64_t taken = takenAfter - takenBefore;
        split = static_cast<std::uint32_t>((change->AtFrame - takenBefore) * frames / taken);
        after = input.GainAt(change->AtFrame);
    }
    if (gain == 1.0 && after == 1.0) {
        if (coefficient != 1.0) // without a level of the file, exactly the plain coefficient
            target.Scale(coefficient);
        input.Limiter.Reset(); // nothing is limited here, so nothing is left held down for later
        return;
    }
    if (LimitPeaks_) {
        LimitLevel(lock, input, target, split, gain * coefficient, after * coefficient);
        return;
    }
    target.ScaleClamped(0, split, gain * coefficient);
    target.ScaleClamped(split, frames, after * coefficient);
}

void TALAudioMixer::LimitLevel(const TALStageLock&, TALOWQueuedAudioSinkPin& input, TALAudioBuffer& target,
                               std::uint32_t split, double before, double after) {
    const std::uint32_t frames = target.SampleCount();
    const std::uint32_t channels = target.Channels();
    const std::size_t samples = std::size_t{frames} * channels;
    if (LevelPlanes.size() < samples)
        LevelPlanes.resize(samples);
    LevelPlanePointers.resize(channels);
    for (std::uint32_t ch = 0; ch < channels; ++ch)
        LevelPlanePointers[ch] = LevelPlanes.data() + std::size_t{ch} * frames;
    if (!input.Limiter.Started())
        input.Limiter.Start(AudioFormat().SampleRate(), frames);
    target.ScaledToPlanes(0, split, before, LevelPlanePointers.data());
    target.ScaledToPlanes(split, frames, after, LevelPlanePointers.data());
    const auto [low, high] = target.ClampRange();
    input.Limiter.Process(LevelPlanePointers.data(), static_cast<int>(channels), frames, low, high);
    target.StorePlanesClamped(LevelPlanePointers.data());
}

bool TALAudioMixer::TakeBlock(const TALStageLock&, TALOWQueuedAudioSinkPin& input, TALAudioBuffer& target,
                              std::uint32_t bufferSize) {
    const std::uint32_t length = input.InputBlockLength;
    if (length == 0)
        return true;
    if (length == bufferSize) {
        if (input.QueuedFrames < bufferSize)
            return false;
        input.TakeFrames(target, bufferSize);
        return true;
    }
    if (input.QueuedFrames < length) {
        target.Silence();
        input.FormatKnown = input.Active; // a stopped input that needs conversion leaves the mix
        return true;
    }
    TALAudioBuffer source(target.Record(), length);
    source.Silence(); // channels the input lacks stay silent
    input.TakeFrames(source, length);

    // Nearest-sample resampling; the position accumulates by repeated addition.
    const std::uint32_t align = target.BlockAlign();
    const std::uint8_t* in = source.ReadPointer();
    std::uint8_t* out = target.WritePointer();
    const double step = static_cast<double>(length) / bufferSize;
    double position = 0.0;
    for (std::uint32_t k = 0; k < bufferSize; ++k, position += step) {
        const auto index =
            std::min<std::uint32_t>(length - 1, static_cast<std::uint32_t>(std::nearbyint(position)));
        std::memcpy(out + std::size_t{k} * align, in + std::size_t{index} * align, align);
    }
    return true;
}

} // namespace kelvaton
