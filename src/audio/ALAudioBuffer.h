#pragma once
// TALAudioBuffer: a handle on a reference-counted block of interleaved PCM frames.
//
// Storage. A storage area from the pool (BufferPool) holds the 40-byte format record followed by
// the frames; a small control record beside it (also from the pool) keeps the holder count (every
// handle on the storage), the owner count (handles that may still write it) and the time stamp. The
// data size belongs to the handle; its sample count is data bytes / block align.
//
// Sharing. Copying a handle makes another owner of the same storage; nothing is copied. The storage
// goes back to the pool when its last handle goes. A handle may give up ownership and stay a reader.
// ReadPointer never copies; WritePointer and ModifyPointer first move the handle to a private
// storage when another owner exists (WritePointer copies only the record and time stamp, for callers
// that overwrite every sample; ModifyPointer also copies the samples). So whatever one sink does to
// its own handle, the other sinks of a source see the samples as sent.
//
// Threads: a handle is like a std::shared_ptr: different handles on one storage may be used on
// different threads at once; one handle object must not be changed by two threads at once. The
// counts are atomic (they are the per-storage lock).
//
// Sample encoding: frames are interleaved, each sample ContainerBits()/8 bytes, little-endian;
// 8-bit samples are unsigned with 127 as their zero level, 16/24/32-bit samples are signed (24-bit
// packed in 3 bytes).

#include "audio/FormatRecord.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace kelvaton {

struct BlockTimeStamp {
    bool Valid = false;
    std::int64_t Start = 0; // 100-ns units
    std::int64_t End = 0;

    bool operator==(const BlockTimeStamp&) const = default;
};

class TALAudioBuffer {
public:
    static constexpr std::size_t RecordSize = sizeof(FormatRecord);

    // An empty handle: no storage, no format, 0 frames.
    TALAudioBuffer() = default;
    // (a) A new block from format values, the record built as TALAudioFormat builds it (channels
    // clamped to 1..32, valid bits to 8..32). Samples undefined. Throws std::bad_alloc.
    TALAudioBuffer(std::uint32_t sampleRate, std::uint32_t channelMask, std::uint32_t sampleCount,
                   std::uint32_t channels, std::uint32_t validBits);
    // (b) A new block for a format record and a frame count. Samples undefined.
    TALAudioBuffer(const FormatRecord& record, std::uint32_t sampleCount);
    // (c) A new handle sharing other's storage, as owner, with the same data size.
    TALAudioBuffer(const TALAudioBuffer& other) noexcept;
    TALAudioBuffer(TALAudioBuffer&& other) noexcept;
    TALAudioBuffer& operator=(const TALAudioBuffer& other) noexcept;
    TALAudioBuffer& operator=(TALAudioBuffer&& other) noexcept;
    ~TALAudioBuffer();

    bool IsEmpty() const { return Storage == nullptr; }

    // Fields read through the record (0 for an empty handle).
    const FormatRecord& Record() const;
    std::uint32_t SampleRate() const { return Record().SamplesPerSec; }
    std::uint32_t Channels() const { return Record().Channels; }
    std::uint32_t ValidBits() const { return Record().ValidBitsPerSample; }
    std::uint32_t ContainerBits() const { return Record().BitsPerSample; }
    std::uint32_t BlockAlign() const { return Record().BlockAlign; }
    std::uint32_t ChannelMask() const { return Record().ChannelMask; }
    std::uint32_t SampleCount() const;
    std::size_t DataSize() const { return DataBytes; }

    BlockTimeStamp TimeStamp() const;
    // Makes the block private (as ModifyPointer) and stamps it.
    void SetTimeStamp(bool valid, std::int64_t start, std::int64_t end);

    // The data, without any copy; must not be written. nullptr for an empty handle.
    const std::uint8_t* ReadPointer() const;
    // The data for overwriting: private storage first if another owner exists (samples not copied).
    std::uint8_t* WritePointer();
    // The data for changing in place: private storage first if another owner exists, samples copied.
    std::uint8_t* ModifyPointer();

    // Stays a reader: the storage is no longer counted as written through this handle.
    void GiveUpOwnership();
    bool IsOwner() const { return Owner; }

    // n = 0: nothing. n up to the present count, or this handle the only owner and the area large
    // enough: only the handle's size changes. Otherwise the handle moves to a new area that receives
    // the record and, when keep, the old area's bytes (as many as both areas hold).
    void SetSampleCount(std::uint32_t n, bool keep);

    // Facts for tests and diagnostics.
    std::size_t AreaSize() const;
    std::uint32_t HolderCount() const;
    std::uint32_t OwnerCount() const;
    bool SharesStorageWith(const TALAudioBuffer& other) const {
        return Storage != nullptr && Storage == other.Storage;
    }

    // ---- Block operations (index = frame, channel = 0-based channel of this block) ----

    // The raw sample: 8-bit 0..255, 16-bit sign-extended, 24-bit the unsigned 3-byte value, 32-bit
    // as stored. Throws std::out_of_range "Channel out of range = %u" / "Index out of range = %u".
    std::int64_t ReadSample(std::uint32_t index, std::uint32_t channel) const;
    // Makes the block private (ModifyPointer) and stores the low bytes of value. Throws
    // std::out_of_range "Channel out of rabge = %u" / "Index out of rabge = %u".
    void WriteSample(std::uint32_t index, std::uint32_t channel, std::int64_t value);
    // Every byte 127 for 8-bit blocks, 0 otherwise (uses WritePointer).
    void Silence();
    // Every sample := round-half-even(sample * c), kept in its width by wrapping (no saturation);
    // 8-bit bytes are scaled as unsigned values, 24-bit samples as signed ones.
    void Scale(double c);
    // Every sample of frames [from, to) := round-half-even(sample * c), held inside its width's range
    // (8-bit samples around the zero level 127, which stays where it is).
    void ScaleClamped(std::uint32_t from, std::uint32_t to, double c);
    // ScaleClamped in two steps, for a stage that works on the scaled values before they are stored
    // (the mixer's limiter): ScaledToPlanes puts sample * c of frames [from, to) into
    // planes[channel][frame], in the stream's scale around zero (8-bit less 127), and StorePlanesClamped
    // stores every frame of the block from the planes, rounded and held inside the range exactly as
    // ScaleClamped stores them. ClampRange is that range around zero: -32768 .. 32767 for 16 bits,
    // -127 .. 128 for 8. Widths other than 1 to 4 bytes are left alone.
    void ScaledToPlanes(std::uint32_t from, std::uint32_t to, double c, double* const* planes) const;
    void StorePlanesClamped(const double* const* planes);
    std::pair<double, double> ClampRange() const;
    // Adds min(own, other) frames of other into this block. A one-channel other is added to every
    // channel; otherwise channels are matched by speaker and channels in only one mask are left
    // alone. 16-bit sums saturate; 8-bit: own + other - 127 wrapping; 24/32-bit sums wrap. Throws
    // std::invalid_argument when the sample widths differ.
    void AddFrom(const TALAudioBuffer& other);
    // Copies count frames from frame sourceOffset of this block into dest from frame destOffset,
    // for every speaker present in both masks (other dest channels unchanged), converting widths.
    // Throws std::out_of_range when a range leaves either block.
    void CopyTo(std::uint32_t sourceOffset, TALAudioBuffer& dest, std::uint32_t count,
                std::uint32_t destOffset) const;
    // As CopyTo, except that a one-channel block is copied into every channel of dest, at its own
    // level, as AddFrom adds it: a mono recording is heard from both speakers, whatever speaker its
    // mask names.
    void CopySpreadTo(std::uint32_t sourceOffset, TALAudioBuffer& dest, std::uint32_t count,
                      std::uint32_t destOffset) const;

private:
    struct Control;
    static Control* NewStorage(std::size_t dataBytes);
    void Drop() noexcept;
    void MakePrivate(bool copySamples);
    std::uint8_t* Area() const;
    void CopyChannels(std::uint32_t sourceOffset, TALAudioBuffer& dest, std::uint32_t count,
                      std::uint32_t destOffset, bool monoToAll) const;

    Control* Storage = nullptr;
    std::size_t DataBytes = 0;
    bool Owner = false;
};

// Width conversion of one sample value, as CopyTo does it (widths 8, 16, 24, 32; 24-bit sources
// sign-extended). Exposed for the stages that convert single samples.
std::int64_t ConvertSampleWidth(std::int64_t value, std::uint32_t fromBits, std::uint32_t toBits);

} // namespace kelvaton
