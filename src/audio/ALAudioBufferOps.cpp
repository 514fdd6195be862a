// The block operations the stages use: sample access, silence, scaling, mixing and copying with
// width conversion.

#include "audio/ALAudioBuffer.h"
#include "audio/ALSpeakers.h"
#include "audio/PcmSamples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kelvaton {

namespace {

// The format must take exactly one unsigned value. Longer text would be cut at 63 characters,
// since snprintf ends it within the buffer.
std::string Message(const char* format, std::uint32_t value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// round-half-even(x), then wrapped into 64 bits without undefined behaviour (only the low bytes are
// ever stored, and fmod by 2^32 is exact).
inline std::int64_t RoundWrap(double x) {
    // In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    double r = std::nearbyint(x);
    // Written as a negated "less than" so that NaN takes this branch too and becomes 0. The limit
    // lies just under 2^63, which keeps the cast below defined; larger finite values keep their
    // remainder by 2^32, enough for the four bytes a sample has at most.
    if (!(std::fabs(r) < 9.0e18))
        r = std::isfinite(r) ? std::fmod(r, 4294967296.0) : 0.0;
    return static_cast<std::int64_t>(r);
}

// The largest positive value of a signed width. 0 means the width has no such scale here, and
// ConvertSampleWidth tests for it before dividing.
std::int64_t FullScale(std::uint32_t bits) {
    switch (bits) {
    case 16:
        return 32767;
    case 24:
        return 8388607;
    case 32:
        return 2147483647;
    default:
        return 0;
    }
}

// 8-bit values are held in their stored, unsigned form, so a caller adds the zero level before
// clamping. An unknown width passes through unchanged.
std::int64_t ClampToWidth(std::int64_t v, std::uint32_t bits) {
    switch (bits) {
    case 8:
        return std::clamp<std::int64_t>(v, 0, 255);
    case 16:
        return std::clamp<std::int64_t>(v, -32768, 32767);
    case 24:
        return std::clamp<std::int64_t>(v, -8388608, 8388607);
    case 32:
        return std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX);
    default:
        return v;
    }
}

// Every sample times c, rounded half to even; the low bytes are stored (8-bit samples scale as 0..255).
template <int Bytes> void ScaleRun(std::uint8_t* p, std::size_t samples, double c) {
    // Products past the width wrap: a 16-bit 30000 times 2 is 60000, whose low two bytes read back
    // as -5536.
    for (std::size_t i = 0; i < samples; ++i, p += Bytes)
        StorePcm<Bytes>(p, RoundWrap(static_cast<double>(LoadPcm<Bytes>(p)) * c));
}

// d[f] += s[f] for frames samples: 8-bit around the zero level, 16-bit clamped, wider ones wrapped.
template <int Bytes>
void AddRun(std::uint8_t* d, std::uint32_t dStride, const std::uint8_t* s, std::uint32_t sStride,
            std::uint32_t frames) {
    // Both pointers stand on one channel and step by a whole frame, so the other channels of the
    // interleaved data are not touched.
    for (std::uint32_t f = 0; f < frames; ++f, d += dStride, s += sStride) {
        const std::int64_t a = LoadPcm<Bytes>(d);
        const std::int64_t b = LoadPcm<Bytes>(s);
        // Each operand carries the zero level once, so one is taken off: two silent samples give
        // 127 + 127 - 127 = 127. Loud sums wrap: 200 + 200 - 127 = 273 is stored as 17.
        if constexpr (Bytes == 1)
            StorePcm<1>(d, a + b - PcmZero8);
        else if constexpr (Bytes == 2)
            StorePcm<2>(d, std::clamp<std::int64_t>(a + b, -32768, 32767));
        else
            StorePcm<Bytes>(d, a + b);
    }
}

// Per destination channel: the source channel of the same speaker, or -1.
using ChannelMap = std::array<int, 32>;

// The map is indexed by destination channel and has 32 places, hence the cap on destChannels;
// callers skip entries of -1. For a stereo front pair and a one-channel source marked front right,
// it is {-1, 0} without monoToAll and {0, 0} with it.
ChannelMap MatchChannels(const TALAudioBuffer& dest, const TALAudioBuffer& source, bool monoToAll) {
    ChannelMap map;
    map.fill(-1);
    const std::uint32_t destChannels = std::min<std::uint32_t>(dest.Channels(), 32);
    const std::uint32_t sourceChannels = source.Channels();
    const std::uint32_t destMask = EffectiveChannelMask(dest.ChannelMask(), destChannels);
    const std::uint32_t sourceMask = EffectiveChannelMask(source.ChannelMask(), sourceChannels);
    for (std::uint32_t c = 0; c < destChannels; ++c) {
        if (monoToAll && sourceChannels == 1) {
            map[c] = 0;
            continue;
        }
        const int s = ChannelOfSpeaker(sourceMask, SpeakerOfChannel(destMask, c));
        // A mask can name more speakers than the source has channels; without the second test the
        // map would point past the end of a source frame.
        if (s >= 0 && static_cast<std::uint32_t>(s) < sourceChannels)
            map[c] = s;
    }
    return map;
}

} // namespace

std::int64_t ConvertSampleWidth(std::int64_t v, std::uint32_t fromBits, std::uint32_t toBits) {
    if (fromBits == toBits)
        return v;
    std::int64_t r = v;
    // From 8 to 16 bits the ends meet exactly: 0 gives -32768 and 255 gives 255 * 257 - 32768 =
    // 32767. For the wider targets the zero level is taken off first, so 127 gives 0.
    if (fromBits == 8) {
        if (toBits == 16)
            r = v * 257 - 32768;
        else if (toBits == 24 || toBits == 32)
            r = (v - 127) * FullScale(toBits) / 127;
    } else if (toBits == 8) {
        // The 16-bit case comes close to dividing by 257 using shifts: 32767 becomes (32767 - 127)
        // >> 8 = 127, plus 128 is 255, and -32768 ends at 0. The wider case maps 0 to 127 and
        // positive full scale to 254.
        if (fromBits == 16)
            r = (((v - (v >> 8)) >> 8) + 128) & 0xFF;
        else if (fromBits == 24 || fromBits == 32)
            r = v * 127 / FullScale(fromBits) + 127;
    } else if (FullScale(fromBits) != 0 && FullScale(toBits) != 0) {
        // Multiplying before dividing keeps the precision, and the product fits 64 bits for these
        // widths. Positive full scale maps to full scale, but -32768 taken to 24 bits lands just
        // below -8388608, so the clamp at the end is needed here too.
        r = v * FullScale(toBits) / FullScale(fromBits);
    }
    // The scaling rules from 8 bits overshoot by one step at 255 (128 * 8388607 / 127 > 8388607):
    // hold the result at the destination's full scale instead of letting it wrap to a negative peak.
    return ClampToWidth(r, toBits);
}

std::int64_t TALAudioBuffer::ReadSample(std::uint32_t index, std::uint32_t channel) const {
    // An empty handle reports 0 channels, so every channel is refused here before the null data
    // pointer could be used.
    if (channel >= Channels())
        throw std::out_of_range(Message("Channel out of range = %u", channel));
    if (index >= SampleCount())
        throw std::out_of_range(Message("Index out of range = %u", index));
    const unsigned bytes = ContainerBits() / 8;
    // Widened to size_t before multiplying, so the offset of a late frame in a large block does
    // not wrap at 32 bits.
    const std::uint8_t* p = ReadPointer() + std::size_t{index} * BlockAlign() + std::size_t{channel} * bytes;
    if (bytes == 3) // the raw 3-byte value, not sign-extended
        return LoadPcm<3>(p) & 0xFFFFFF;
    return LoadPcm(p, bytes);
}

void TALAudioBuffer::WriteSample(std::uint32_t index, std::uint32_t channel, std::int64_t value) {
    if (channel >= Channels())
        throw std::out_of_range(Message("Channel out of rabge = %u", channel));
    if (index >= SampleCount())
        throw std::out_of_range(Message("Index out of rabge = %u", index));
    const unsigned bytes = ContainerBits() / 8;
    const std::size_t offset = std::size_t{index} * BlockAlign() + std::size_t{channel} * bytes;
    // ModifyPointer comes after both checks, so a refused write does not cost a private copy.
    StorePcm(ModifyPointer() + offset, bytes, value);
}

void TALAudioBuffer::Silence() {
    if (IsEmpty())
        return;
    // Filling by bytes works because a signed zero is all zero bytes and an 8-bit sample is one
    // byte. As the whole block is overwritten, the old samples need not be copied.
    std::memset(WritePointer(), ContainerBits() == 8 ? 127 : 0, DataBytes);
}

void TALAudioBuffer::Scale(double c) {
    const unsigned bytes = ContainerBits() / 8;
    if (IsEmpty() || !IsPcmSampleBytes(bytes))
        return;
    // The block is walked as one unbroken run of samples, which relies on frames having no padding
    // between them.
    const std::size_t samples = std::size_t{SampleCount()} * Channels();
    std::uint8_t* p = ModifyPointer();
    // The width is chosen once, outside the loop, and reaches ScaleRun as a compile-time constant
    // through the type of the argument.
    WithPcmWidth(bytes, [&](auto width) { ScaleRun<decltype(width)::value>(p, samples, c); });
}

void TALAudioBuffer::ScaleClamped(std::uint32_t from, std::uint32_t to, double c) {
    const unsigned bytes = ContainerBits() / 8;
    // An end past the block is cut to its length. An empty range then returns before
    // ModifyPointer, so shared storage stays shared.
    to = std::min(to, SampleCount());
    if (IsEmpty() || !IsPcmSampleBytes(bytes) || from >= to)
        return;
    const std::uint32_t bits = ContainerBits();
    const std::size_t samples = std::size_t{to - from} * Channels();
    std::uint8_t* p = ModifyPointer() + std::size_t{from} * BlockAlign();
    WithPcmWidth(bytes, [&](auto width) {
        constexpr int Bytes = decltype(width)::value;
        for (std::size_t i = 0; i < samples; ++i, p += Bytes) {
            const double x = static_cast<double>(LoadPcm<Bytes>(p));
            // 8-bit samples are scaled by their distance from the zero level: 227 times 2 is (227
            // - 127) * 2 + 127 = 327, which is then held at 255.
            double v = Bytes == 1 ? (x - PcmZero8) * c + PcmZero8 : x * c;
            // Converting a double outside the 64-bit range to an integer is undefined, so the
            // value is bounded well inside it first; a result that is not finite becomes 0.
            v = std::isfinite(v) ? std::clamp(v, -4.0e18, 4.0e18) : 0.0;
            StorePcm<Bytes>(p, ClampToWidth(static_cast<std::int64_t>(std::nearbyint(v)), bits));
        }
    });
}

// The planes are indexed by the block's own frame number, not from 0 at the start of the range, so
// each of the Channels() planes must reach at least frame to - 1. Entries outside the range are
// left as they were.
void TALAudioBuffer::ScaledToPlanes(std::uint32_t from, std::uint32_t to, double c,
                                    double* const* planes) const {
    const unsigned bytes = ContainerBits() / 8;
    to = std::min(to, SampleCount());
    if (IsEmpty() || !IsPcmSampleBytes(bytes) || from >= to)
        return;
    const std::uint32_t channels = Channels();
    const std::uint8_t* p = ReadPointer() + std::size_t{from} * BlockAlign();
    WithPcmWidth(bytes, [&](auto width) {
        constexpr int Bytes = decltype(width)::value;
        for (std::uint32_t f = from; f < to; ++f)
            for (std::uint32_t ch = 0; ch < channels; ++ch, p += Bytes) {
                const double x = static_cast<double>(LoadPcm<Bytes>(p));
                // Neither rounded nor clamped, so peaks over full scale survive for the stage in
                // between: a 16-bit 30000 times 2 stays 60000 here.
                planes[ch][f] = Bytes == 1 ? (x - PcmZero8) * c : x * c;
            }
    });
}

void TALAudioBuffer::StorePlanesClamped(const double* const* planes) {
    const unsigned bytes = ContainerBits() / 8;
    if (IsEmpty() || !IsPcmSampleBytes(bytes))
        return;
    const std::uint32_t bits = ContainerBits();
    // Every frame is read from the planes, also those outside the range last given to
    // ScaledToPlanes, so the caller must have filled the planes for the whole block.
    const std::uint32_t frames = SampleCount();
    const std::uint32_t channels = Channels();
    std::uint8_t* p = ModifyPointer();
    WithPcmWidth(bytes, [&](auto width) {
        constexpr int Bytes = decltype(width)::value;
        for (std::uint32_t f = 0; f < frames; ++f)
            for (std::uint32_t ch = 0; ch < channels; ++ch, p += Bytes) {
                // The same steps as ScaleClamped, so that an untouched value is stored as it would be.
                double v = Bytes == 1 ? planes[ch][f] + PcmZero8 : planes[ch][f];
                v = std::isfinite(v) ? std::clamp(v, -4.0e18, 4.0e18) : 0.0;
                StorePcm<Bytes>(p, ClampToWidth(static_cast<std::int64_t>(std::nearbyint(v)), bits));
            }
    });
}

// The limits are in the scale of the planes, with the 8-bit zero level removed, so they can be
// compared with plane values directly. An empty handle has 0 container bits and gets {0, 0}.
std::pair<double, double> TALAudioBuffer::ClampRange() const {
    switch (ContainerBits()) {
    case 8:
        return {-static_cast<double>(PcmZero8), 255.0 - PcmZero8};
    case 16:
        return {-32768.0, 32767.0};
    case 24:
        return {-8388608.0, 8388607.0};
    case 32:
        return {static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)};
    default:
        return {0.0, 0.0};
    }
}

void TALAudioBuffer::AddFrom(const TALAudioBuffer& other) {
    // Checked before the widths: an empty block on either side adds nothing and does not throw.
    if (IsEmpty() || other.IsEmpty())
        return;
    if (ContainerBits() != other.ContainerBits())
        throw std::invalid_argument("AddFrom: the blocks have different sample widths");
    const unsigned bytes = ContainerBits() / 8;
    if (!IsPcmSampleBytes(bytes))
        return;
    const std::uint32_t frames = std::min(SampleCount(), other.SampleCount());
    const ChannelMap map = MatchChannels(*this, other, true);
    const std::uint32_t channels = std::min<std::uint32_t>(Channels(), 32);
    const std::uint32_t ownAlign = BlockAlign();
    const std::uint32_t otherAlign = other.BlockAlign();
    // Taken before other's pointer. If both handles share storage, this one moves to a private
    // copy and other still reads the old samples; if other is this very object, its pointer is
    // then fetched from the new storage.
    std::uint8_t* own = ModifyPointer();
    const std::uint8_t* src = other.ReadPointer();
    for (std::uint32_t c = 0; c < channels; ++c) {
        if (map[c] < 0)
            continue;
        std::uint8_t* d = own + std::size_t{c} * bytes;
        const std::uint8_t* s = src + static_cast<std::size_t>(map[c]) * bytes;
        WithPcmWidth(bytes,
                     [&](auto width) { AddRun<decltype(width)::value>(d, ownAlign, s, otherAlign, frames); });
    }
}

void TALAudioBuffer::CopyTo(std::uint32_t sourceOffset, TALAudioBuffer& dest, std::uint32_t count,
                            std::uint32_t destOffset) const {
    CopyChannels(sourceOffset, dest, count, destOffset, false);
}

void TALAudioBuffer::CopySpreadTo(std::uint32_t sourceOffset, TALAudioBuffer& dest, std::uint32_t count,
                                  std::uint32_t destOffset) const {
    CopyChannels(sourceOffset, dest, count, destOffset, true);
}

void TALAudioBuffer::CopyChannels(std::uint32_t sourceOffset, TALAudioBuffer& dest, std::uint32_t count,
                                  std::uint32_t destOffset, bool monoToAll) const {
    // Comes before the range checks, so copying nothing is accepted at any offset.
    if (count == 0)
        return;
    // The sum is made in 64 bits: offset 4294967295 plus 2 would wrap to 1 in 32 bits and pass.
    // Both ranges are checked before dest is touched, so a throw leaves it unchanged.
    if (std::uint64_t{sourceOffset} + count > SampleCount())
        throw std::out_of_range(Message("Index out of range = %u", sourceOffset + count - 1));
    if (std::uint64_t{destOffset} + count > dest.SampleCount())
        throw std::out_of_range(Message("Index out of range = %u", destOffset + count - 1));
    const std::uint32_t fromBits = ContainerBits();
    const std::uint32_t toBits = dest.ContainerBits();
    const unsigned fromBytes = fromBits / 8;
    const unsigned toBytes = toBits / 8;
    if (!IsPcmSampleBytes(fromBytes) || !IsPcmSampleBytes(toBytes))
        return;
    const ChannelMap map = MatchChannels(dest, *this, monoToAll);
    const std::uint32_t destChannels = std::min<std::uint32_t>(dest.Channels(), 32);
    const std::uint32_t fromAlign = BlockAlign();
    const std::uint32_t toAlign = dest.BlockAlign();
    // dest first: if dest moves to a private copy, this handle keeps its own storage.
    std::uint8_t* out = dest.ModifyPointer() + std::size_t{destOffset} * toAlign;
    const std::uint8_t* in = ReadPointer() + std::size_t{sourceOffset} * fromAlign;
    for (std::uint32_t c = 0; c < destChannels; ++c) {
        // No source channel belongs to this speaker, so the destination channel keeps its samples.
        if (map[c] < 0)
            continue;
        std::uint8_t* d = out + std::size_t{c} * toBytes;
        const std::uint8_t* s = in + static_cast<std::size_t>(map[c]) * fromBytes;
        // Equal widths are copied byte for byte, with no rounding or clamping.
        if (fromBits == toBits) {
            for (std::uint32_t f = 0; f < count; ++f, d += toAlign, s += fromAlign)
                std::memcpy(d, s, toBytes);
        } else {
            // LoadPcm gives 24-bit samples sign-extended, as ConvertSampleWidth expects; the raw
            // value from ReadSample would turn -1 into 16777215.
            for (std::uint32_t f = 0; f < count; ++f, d += toAlign, s += fromAlign)
                StorePcm(d, toBytes, ConvertSampleWidth(LoadPcm(s, fromBytes), fromBits, toBits));
        }
    }
}

} // namespace kelvaton
