/*
 * Turns incoming stream notifications into one array of doubles per channel and fans control
 * messages out to the output pins. InputNotify picks the stream hook; a buffer then goes from
 * SplitBlock through the method for its sample width into Split, which fills a pooled array and
 * hands it to DeliverChannel. A start has to come before the first buffer, because SplitBlock and
 * Split take the sample layout from the format kept at that moment.
 */
#include "meters/ALCommonSplitter.h"

#include "meters/SampleSplit.h"

#include <algorithm>

namespace kelvaton {

TALCommonSplitter::TALCommonSplitter()
    : Input(*this, [this](const TALStageLock&, const NotifyPtr& n) { InputNotify(n); }) {}

TALCommonSplitter::~TALCommonSplitter() {
    // The derived part is already gone here, so StopStream resolves to this class's version; a
    // derived override runs only if the derived destructor called ShutDown itself.
    ShutDown();
}

void TALCommonSplitter::ShutDown() {
    DisconnectAll();
    auto lock = Lock();
    StopStream();
}

NotifyHandler TALCommonSplitter::UpstreamHandler() {
    return [this](const TALStageLock&, const NotifyPtr& n) { OutputNotify(n); };
}

int TALCommonSplitter::CountChannels() const {
    auto lock = Lock();
    return static_cast<int>(Outputs.size());
}

void TALCommonSplitter::SetChannelCount(int count) {
    const std::size_t wanted = static_cast<std::size_t>(std::clamp(count, 1, MaxChannels));
    TALGraphWriteLock graph;
    auto lock = Lock();
    while (Outputs.size() > wanted)
        Outputs.pop_back();
    while (Outputs.size() < wanted)
        Outputs.push_back(CreateOutputPin());
}

void TALCommonSplitter::InputNotify(const NotifyPtr& n) {
    if (const auto* start = n->As<TOWStartWaveOperation>()) {
        // Kept before the hook runs, so that code reached from StartStream already sees the new
        // format through Format().
        Format_ = start->Format();
        StartStream(Format_);
    } else if (n->Is<TOWStopOperation>()) {
        StopStream();
    } else if (n->Is<TOWSLResumeOperation>()) {
        ResumeStream();
    } else if (n->Is<SuppliedRealBufferOperation>()) {
        // Tested ahead of the general buffer case, so an array of reals cannot reach SplitBlock
        // even if it matches that type too.
        return; // not audio
    } else if (const auto* supplied = n->As<TOWSuppliedBufferOperation>()) {
        SplitBlock(supplied->Buffer());
    }
}

void TALCommonSplitter::OutputNotify(const NotifyPtr& n) {
    if (Input.IsConnected())
        Input.NotifyUpstream(n);
    else
        InputNotify(n);
}

void TALCommonSplitter::SendToOutputs(const NotifyPtr& n) {
    for (const auto& pin : Outputs)
        pin->Notify(n);
}

void TALCommonSplitter::StopStream() {
    SendToOutputs(MakeNotify<TOWStopOperation>());
}

void TALCommonSplitter::ResumeStream() {
    SendToOutputs(MakeNotify<TOWSLResumeOperation>());
}

void TALCommonSplitter::SplitBlock(const TALAudioBuffer& block) {
    const unsigned width = Format_.BitsPerSample;
    // A frame must hold every channel's sample, or channel k would be read beyond its frame.
    if (!IsSplittableWidth(width) || Format_.BlockAlign < std::uint32_t{Format_.Channels} * (width / 8))
        return;
    // With six pins and a stereo format n is 2, and pins 2 to 5 get nothing from the block.
    const int n = static_cast<int>(std::min<std::size_t>(Outputs.size(), Format_.Channels));
    for (int k = 0; k < n; ++k) {
        if (!Outputs[static_cast<std::size_t>(k)]->IsConnected())
            continue;
        switch (width) {
        case 8:
            SplitChannel8(k, block);
            break;
        case 16:
            SplitChannel16(k, block);
            break;
        case 24:
            SplitChannel24(k, block);
            break;
        case 32:
            SplitChannel32(k, block);
            break;
        }
    }
}

void TALCommonSplitter::Split(int channel, const TALAudioBuffer& block, unsigned width) {
    // The division drops a trailing partial frame: 1026 bytes at 4 bytes per frame give 256
    // frames. An empty block still reaches DeliverChannel, with no values.
    const std::size_t frames = Format_.BlockAlign == 0 ? 0 : block.DataSize() / Format_.BlockAlign;
    auto values = Arrays.Take(frames);
    if (frames > 0)
        ExtractChannel(block.ReadPointer(), width, Format_.BlockAlign, static_cast<unsigned>(channel), 0,
                       frames, values->data(), PcmZero8);
    DeliverChannel(channel, std::move(values));
}

void TALCommonSplitter::SplitChannel8(int channel, const TALAudioBuffer& block) {
    Split(channel, block, 8);
}
void TALCommonSplitter::SplitChannel16(int channel, const TALAudioBuffer& block) {
    Split(channel, block, 16);
}
void TALCommonSplitter::SplitChannel24(int channel, const TALAudioBuffer& block) {
    Split(channel, block, 24);
}
void TALCommonSplitter::SplitChannel32(int channel, const TALAudioBuffer& block) {
    Split(channel, block, 32);
}

void TALCommonSplitter::DeliverChannel(int, RealArray) {}

} // namespace kelvaton
