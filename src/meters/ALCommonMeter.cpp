/*
 * Cuts queued audio blocks into periods of equal length, measures each one and reports a value per
 * channel to its output pin and the change handler. A start notification fixes the format and
 * empties the queues; each supplied block is then queued and ProcessBlocks measures as many
 * periods as it can. FillPeriod copies a period into ChannelBuffers before ComputeValues fills
 * Values from it. The synchronize type decides whether Report runs at once or from
 * DrainValueQueues, which the notifier triggers. Blocks, Queued and Offset change together: Queued
 * includes the frames of the front block already read, so Queued - Offset frames remain unread.
 */
#include "meters/ALCommonMeter.h"

#include "meters/SampleSplit.h"

#include <algorithm>
#include <limits>

namespace kelvaton {

TALCommonMeter::TALCommonMeter(IMainThreadPoster& poster)
    : Input(*this, [this](const TALStageLock&, const NotifyPtr& n) { InputNotify(n); }) {
    for (int k = 0; k < 2; ++k)
        Outputs.push_back(std::make_unique<TOWRealSourcePin>(*this, 0.0));
    ValueQueues.resize(Outputs.size());
    // The callback captures this, so ShutDown has to cancel the notifier before the members it
    // drains go away.
    Notifier = std::make_unique<TSLMainThreadNotify>(poster, [this] { DrainValueQueues(); });
}

TALCommonMeter::~TALCommonMeter() {
    ShutDown();
}

void TALCommonMeter::ShutDown() {
    // Cancel first and without our lock: Cancel waits for a drain in progress, which holds it.
    if (Notifier)
        Notifier->Cancel();
    DisconnectAll();
    auto lock = Lock();
    StopStream();
}

// ---- Settings ----

int TALCommonMeter::CountChannels() const {
    auto lock = Lock();
    return static_cast<int>(Outputs.size());
}

void TALCommonMeter::SetCountChannels(int count) {
    // Zero and negative counts become 1, so at least one pin remains.
    const std::size_t wanted = static_cast<std::size_t>(std::clamp(count, 1, MaxChannels));
    // Pins are made and dropped only with no delivery anywhere; our lock then guards the queues.
    TALGraphWriteLock graph;
    auto lock = Lock();
    // Replaces the queues with empty ones, so values still waiting for the drain are dropped, even
    // for channels that remain.
    ValueQueues.assign(wanted, TSLRealQueue{});
    // Pins are removed and added at the end only; lower channels keep their pin objects and last
    // values.
    while (Outputs.size() > wanted)
        Outputs.pop_back();
    while (Outputs.size() < wanted)
        Outputs.push_back(std::make_unique<TOWRealSourcePin>(*this, 0.0));
}

TSLSynchronizeType TALCommonMeter::SynchronizeType() const {
    auto lock = Lock();
    return SyncType;
}

void TALCommonMeter::SetSynchronizeType(TSLSynchronizeType type) {
    auto lock = Lock();
    SyncType = type;
}

std::uint32_t TALCommonMeter::Period() const {
    auto lock = Lock();
    return PeriodMs;
}

void TALCommonMeter::SetPeriod(std::uint32_t milliseconds) {
    auto lock = Lock();
    PeriodMs = milliseconds;
    // Buffers must match the new length, because FillPeriod skips a channel whose buffer is
    // shorter than the period. Frames already queued stay and are cut at the new length.
    AllocateChannelBuffers();
}

void TALCommonMeter::SetOnValueChange(ValueChangeEvent handler) {
    auto lock = Lock();
    OnValueChange = std::move(handler);
}

double TALCommonMeter::Maximum() const {
    auto lock = Lock();
    return Maximum_;
}

std::int64_t TALCommonMeter::QueuedFrames() const {
    auto lock = Lock();
    return Queued;
}

std::int32_t TALCommonMeter::ReadOffset() const {
    auto lock = Lock();
    return Offset;
}

// ---- Stream ----

void TALCommonMeter::InputNotify(const NotifyPtr& n) {
    if (const auto* start = n->As<TOWStartWaveOperation>())
        StartStream(start->Format());
    else if (n->Is<TOWStopOperation>())
        StopStream();
    else if (n->Is<SuppliedRealBufferOperation>())
        return; // arrays of doubles are not audio
    else if (const auto* supplied = n->As<TOWSuppliedBufferOperation>()) {
        QueueBlock(supplied->Buffer());
        ProcessBlocks();
    }
}

void TALCommonMeter::StartStream(const FormatRecord& format) {
    Format_ = format;
    const unsigned width = format.BitsPerSample;
    // A frame must hold every channel's sample, or reading channel k would run past the frame.
    Usable = format.Channels > 0 && IsSplittableWidth(width) &&
             format.BlockAlign >= std::uint32_t{format.Channels} * (width / 8);
    // Largest positive signed value of the width: 16 bits give 2^15 - 1 = 32767, 8 bits give 127.
    // The range check keeps the shift count within 0 to 63.
    Maximum_ = width >= 1 && width <= 64
                   ? static_cast<double>(static_cast<std::int64_t>((std::uint64_t{1} << (width - 1)) - 1))
                   : 0.0;
    // Offset and Queued count frames of the old format, so they are reset along with the blocks.
    // Clearing the value queues keeps old results from being reported with the new Maximum_.
    Blocks.clear();
    Queued = 0;
    Offset = 0;
    for (TSLRealQueue& queue : ValueQueues)
        queue.clear();
}

void TALCommonMeter::StopStream() {}

// The division drops an incomplete last frame: 4098 bytes at a BlockAlign of 4 count as 1024
// frames.
std::int64_t TALCommonMeter::FramesOf(const TALAudioBuffer& block) const {
    // Frames as the announced format lays them out, so that reading never leaves the block.
    return Format_.BlockAlign == 0 ? 0 : static_cast<std::int64_t>(block.DataSize() / Format_.BlockAlign);
}

void TALCommonMeter::QueueBlock(const TALAudioBuffer& block) {
    // Without a readable format nothing can be measured; keeping the blocks would only pile them up.
    if (!Usable)
        return;
    Blocks.push_back(block);
    Queued += FramesOf(block);
}

int TALCommonMeter::MeasuredChannels() const {
    if (!Usable)
        return 0;
    // A mono stream with two pins measures one channel and leaves pin 1 at its last value; six
    // channels with two pins measure the first two.
    return static_cast<int>(std::min<std::size_t>(Outputs.size(), Format_.Channels));
}

std::uint32_t TALCommonMeter::PeriodFrames() const {
    // 64-bit product: a long period at a high rate must not wrap around to a short one.
    const std::uint64_t frames = std::uint64_t{PeriodMs} * Format_.SamplesPerSec / 1000;
    // Fractions are cut off: 25 ms at 44100 Hz is 1102 frames. The minimum of 1 also covers a zero
    // period or rate; with 0 frames the loops in ProcessBlocks would never advance.
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(frames, 1, std::numeric_limits<std::int32_t>::max()));
}

void TALCommonMeter::AllocateChannelBuffers() {
    const std::size_t frames = PeriodFrames();
    ChannelBuffers.resize(Format_.Channels);
    for (std::vector<float>& buffer : ChannelBuffers)
        buffer.assign(frames, 0.0f);
}

// The view is shorter than a period if the buffer was sized for a shorter one, and
// AllocateChannelBuffers may invalidate it.
std::span<float> TALCommonMeter::ChannelBuffer(int channel) {
    std::vector<float>& buffer = ChannelBuffers[static_cast<std::size_t>(channel)];
    return {buffer.data(), std::min<std::size_t>(buffer.size(), PeriodFrames())};
}

void TALCommonMeter::FillPeriod() {
    const std::int64_t p = PeriodFrames();
    if (Queued < p + Offset || Blocks.empty())
        return;
    const int n = MeasuredChannels();
    const unsigned width = Format_.BitsPerSample;
    std::int64_t f = FramesOf(Blocks.front());
    std::int64_t filled = 0;
    while (filled < p) {
        if (Offset >= f) {
            // A block read to its end leaves the queue only now, when frames beyond it are needed.
            Blocks.pop_front();
            Queued -= f;
            Offset = 0;
            if (Blocks.empty())
                break;
            f = FramesOf(Blocks.front());
        }
        // Takes what the period still needs or what the block has left, whichever is less. With
        // 100-frame periods and 250-frame blocks, the third period takes 50 frames from each of
        // two blocks. An empty block gives 0 and is removed on the next pass.
        const std::int64_t c = std::min(p - filled, f - Offset);
        const std::uint8_t* data = Blocks.front().ReadPointer();
        for (int k = 0; k < n; ++k) {
            std::vector<float>& buffer = ChannelBuffers[static_cast<std::size_t>(k)];
            if (buffer.size() < static_cast<std::size_t>(p))
                continue; // sized at the next StartStream or Period change
            ExtractChannel(data, width, Format_.BlockAlign, static_cast<unsigned>(k),
                           static_cast<std::size_t>(Offset), static_cast<std::size_t>(c),
                           buffer.data() + filled, 0);
        }
        // Advances even when a channel was skipped, so the frames are consumed either way.
        Offset += static_cast<std::int32_t>(c);
        filled += c;
    }
}

void TALCommonMeter::Report(int channel, double value) {
    TOWRealSourcePin& pin = *Outputs[static_cast<std::size_t>(channel)];
    // An unchanged value reaches neither pin nor handler; as pins start at 0.0, a first result of
    // 0 is silent. Both callers hold the stage lock while the handler runs.
    if (pin.Value() == value)
        return;
    pin.SetValue(value);
    if (OnValueChange)
        OnValueChange(*this, channel, value, Maximum_);
}

void TALCommonMeter::ProcessBlocks() {
    auto lock = Lock();
    const int n = MeasuredChannels();
    const std::int64_t p = PeriodFrames();
    // The comparison is strict: a period ending exactly at the last queued frame waits for more.
    // With 100-frame periods, 200 unread frames yield one period now, 201 yield two.
    const auto measurable = [&] { return n > 0 && p + Offset < Queued; };
    const auto queueValues = [&] {
        for (int k = 0; k < n; ++k)
            ValueQueues[static_cast<std::size_t>(k)].push_back(Values[static_cast<std::size_t>(k)]);
    };
    switch (SyncType) {
    case TSLSynchronizeType::stNone:
        while (measurable()) {
            FillPeriod();
            ComputeValues(Values);
            for (int k = 0; k < n; ++k)
                Report(k, Values[static_cast<std::size_t>(k)]);
        }
        break;
    case TSLSynchronizeType::stSingleBuffer:
        if (!measurable())
            break;
        // Every period is computed, but Values is overwritten each time, so only the newest result
        // is queued, once per channel.
        while (measurable()) {
            FillPeriod();
            ComputeValues(Values);
        }
        queueValues();
        Notifier->Request();
        break;
    case TSLSynchronizeType::stQueue:
        while (measurable()) {
            FillPeriod();
            ComputeValues(Values);
            queueValues();
        }
        Notifier->Request();
        break;
    }
}

void TALCommonMeter::DrainValueQueues() {
    auto lock = Lock();
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(MeasuredChannels()), ValueQueues.size());
    bool any = true;
    while (any) {
        any = false;
        // Takes one value per channel in each pass, so channels advance in step instead of one
        // queue emptying first.
        for (std::size_t k = 0; k < n; ++k) {
            TSLRealQueue& queue = ValueQueues[k];
            if (queue.empty())
                continue;
            any = true;
            // Queued values are rounded to single precision, unlike those stNone reports directly:
            // 0.1 arrives as about 0.1000000015.
            const double value = static_cast<double>(static_cast<float>(queue.front()));
            // Removed before the handler runs, so a handler that throws cannot leave it behind.
            queue.pop_front();
            Report(static_cast<int>(k), value);
        }
    }
}

} // namespace kelvaton
