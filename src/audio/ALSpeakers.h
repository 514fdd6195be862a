#pragma once
// Speaker positions and the channel-to-speaker rule shared by every block and format.
//
// Channel k of a block is the speaker of the k-th lowest set bit of the block's channel mask. A source
// that knows only a channel count uses the plain mask 2^channels - 1.

#include <bit>
#include <cstdint>
#include <initializer_list>

namespace kelvaton {

// Bit n of a mask is speaker n, in this order.
enum class TALSpeaker : std::uint32_t {
    spFrontLeft = 0,
    spFrontRight,
    spFrontCenter,
    spSubwoofer,
    spBackLeft,
    spBackRight,
    spFrontLeftOfCenter,
    spFrontRightOfCenter,
    spBackCenter,
    spSideLeft,
    spSideRight,
    spTopCenter,
    spTopFrontLeft,
    spTopFrontCenter,
    spTopFrontRight,
    spTopBackLeft,
    spTopBackCenter,
    spTopBackRight, // bit 17
};

// A set of speakers, stored as its bit mask (the channel mask of the format record).
class TALSpeakers {
public:
    constexpr TALSpeakers() = default;
    constexpr explicit TALSpeakers(std::uint32_t mask) : Mask(mask) {}
    constexpr TALSpeakers(std::initializer_list<TALSpeaker> speakers) {
        for (TALSpeaker s : speakers)
            Mask |= Bit(s);
    }

    constexpr std::uint32_t Value() const { return Mask; }
    constexpr bool Contains(TALSpeaker s) const { return (Mask & Bit(s)) != 0; }
    constexpr TALSpeakers& Include(TALSpeaker s) {
        Mask |= Bit(s);
        return *this;
    }
    constexpr TALSpeakers& Exclude(TALSpeaker s) {
        Mask &= ~Bit(s);
        return *this;
    }
    constexpr bool operator==(const TALSpeakers&) const = default;

    static constexpr std::uint32_t Bit(TALSpeaker s) {
        return std::uint32_t{1} << static_cast<std::uint32_t>(s);
    }

private:
    std::uint32_t Mask = 0;
};

// The mask of a format that knows only its channel count (channels <= 32).
constexpr std::uint32_t PlainChannelMask(std::uint32_t channels) {
    return channels >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << channels) - 1;
}

// The mask used to match channels by speaker: the block's own mask when it names a speaker for every
// channel; otherwise (a mask of 0, or too few bits) the plain mask of the channel count, so a
// malformed announcement still maps channel k to speaker k instead of losing channels.
constexpr std::uint32_t EffectiveChannelMask(std::uint32_t mask, std::uint32_t channels) {
    return static_cast<std::uint32_t>(std::popcount(mask)) >= channels ? mask : PlainChannelMask(channels);
}

// Speaker bit (0..31) of channel k under mask, or -1 when the mask has fewer than k + 1 bits set.
constexpr int SpeakerOfChannel(std::uint32_t mask, std::uint32_t channel) {
    for (std::uint32_t k = 0; mask != 0; ++k) {
        const int bit = std::countr_zero(mask);
        if (k == channel)
            return bit;
        mask &= mask - 1;
    }
    return -1;
}

// Channel index of speaker bit under mask, or -1 when the mask lacks that speaker.
constexpr int ChannelOfSpeaker(std::uint32_t mask, int speakerBit) {
    if (speakerBit < 0 || speakerBit > 31 || (mask & (std::uint32_t{1} << speakerBit)) == 0)
        return -1;
    const std::uint32_t below = mask & ((std::uint32_t{1} << speakerBit) - 1);
    return std::popcount(below);
}

} // namespace kelvaton
