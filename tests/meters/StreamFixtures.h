#pragma once
// Small real stages for driving the meters and splitters in tests: an audio source that a test
// feeds by hand, a sink that records what a real-array pin sends, and block makers.

#include "audio/ALAudioBuffer.h"
#include "audio/ALNotifications.h"
#include "audio/ALPins.h"
#include "audio/ALStage.h"
#include "audio/FormatRecord.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvaton::test {

inline FormatRecord Format(std::uint32_t rate, std::uint32_t channels, std::uint32_t bits) {
    return MakeFormatRecord(rate, (1u << channels) - 1, channels, bits);
}

// A block whose sample (frame, channel) is value(frame, channel), stored little-endian in the width.
inline TALAudioBuffer MakeBlock(const FormatRecord& format, std::uint32_t frames,
                                const std::function<std::int64_t(std::uint32_t, std::uint32_t)>& value) {
    TALAudioBuffer block(format, frames);
    if (frames == 0)
        return block;
    std::uint8_t* data = block.WritePointer();
    const unsigned bytes = format.BitsPerSample / 8;
    for (std::uint32_t f = 0; f < frames; ++f) {
        std::uint8_t* frame = data + std::size_t{f} * format.BlockAlign;
        // A deliberately broken record may announce frames too small for its channels.
        for (std::uint32_t c = 0; c < format.Channels && (c + 1) * bytes <= format.BlockAlign; ++c) {
            const auto v = static_cast<std::uint64_t>(value(f, c));
            for (unsigned b = 0; b < bytes; ++b)
                frame[c * bytes + b] = static_cast<std::uint8_t>(v >> (8 * b));
        }
    }
    return block;
}

// An audio source a test drives by hand.
class TestSource : public TALStage {
public:
    TALOWAudioSourcePin Out{*this};
    ~TestSource() override { DisconnectAll(); }

    void Start(const FormatRecord& format) {
        Out.Notify(MakeNotify<TOWStartWaveOperation>(format, 0, format.SamplesPerSec));
    }
    bool Send(const TALAudioBuffer& block) { return Out.SendBlock(block); }
    void Stop() { Out.SendStop(); }
    void Resume() { Out.Notify(MakeNotify<TOWSLResumeOperation>()); }
};

// Records everything a real-array source pin delivers, as text events and the arrays themselves.
class ArraySink : public TALStage {
public:
    RealArraySinkPin In{*this, [this](const TALStageLock&, const NotifyPtr& n) { Receive(n); }};
    ~ArraySink() override { DisconnectAll(); }

    std::vector<std::string> Events; // "start", "array", "resume", "stop", "other"
    std::vector<RealArray> Arrays;
    double StartSampleRate = 0.0;
    std::uint32_t StartBlockLength = 0;
    double StartNominalRate = 0.0;
    bool StartWasSpectrum = false;
    bool ThrowOnArray = false;

private:
    void Receive(const NotifyPtr& n) {
        if (const auto* start = n->As<TOWStartSampleRateOperation>()) {
            Events.push_back("start");
            StartSampleRate = start->SampleRate();
            StartBlockLength = start->BlockLength();
            StartNominalRate = start->Rate();
            StartWasSpectrum = n->Is<TOWStartSpectrumOperation>();
        } else if (const auto* array = n->As<SuppliedRealBufferOperation>()) {
            Events.push_back("array");
            Arrays.push_back(array->Values());
            if (ThrowOnArray)
                throw std::runtime_error("sink failed");
        } else if (n->Is<TOWSLResumeOperation>()) {
            Events.push_back("resume");
        } else if (n->Is<TOWStopOperation>()) {
            Events.push_back("stop");
        } else {
            Events.push_back("other");
        }
    }
};

// Receives the values of a real-value source pin.
class ValueSink : public TALStage {
public:
    TOWRealSinkPin In{*this, [this](const double& v) { Values.push_back(v); }};
    ~ValueSink() override { DisconnectAll(); }
    std::vector<double> Values;
};

} // namespace kelvaton::test
