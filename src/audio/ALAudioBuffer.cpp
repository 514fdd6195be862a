/*
 * Implements a handle on a shared sample block: the handle has a storage pointer, its own data
 * size and an ownership flag, while the counts, the area and the time stamp sit in one Control
 * that its copies share. New blocks go through DataBytesFor and NewStorage, copies raise both
 * counts, and Drop lowers them and returns the memory with the last holder. Later writes to
 * samples or time stamp go through MakePrivate, which either permits writing in place or moves the
 * handle to fresh storage. A data pointer fetched before such a move still refers to the old
 * storage.
 */
#include "audio/ALAudioBuffer.h"

#include "audio/BufferPool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace kelvaton {

// Both counts start at 1 for the handle that creates the storage. An owner is also a holder, so
// Owners can reach 0 while readers still keep the area alive.
struct TALAudioBuffer::Control {
    std::atomic<std::uint32_t> Holders{1};
    std::atomic<std::uint32_t> Owners{1};
    std::size_t AreaSize = 0;
    std::uint8_t* Area = nullptr; // record, then data
    BlockTimeStamp Time;          // written only through a private (sole-owner) handle
};

namespace {

std::uint32_t Clamp(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
    return std::min(std::max(v, lo), hi);
}

const FormatRecord& EmptyRecord() {
    static const FormatRecord empty = [] {
        FormatRecord r;
        r.FormatTag = 0;
        r.CbSize = 0;
        r.SubFormat = {};
        return r;
    }();
    return empty;
}

std::size_t DataBytesFor(const FormatRecord& record, std::uint32_t sampleCount) {
    // The product is formed in 64 bits, so a huge frame count reaches the limit check instead of
    // wrapping to a small size.
    const std::uint64_t bytes = std::uint64_t{record.BlockAlign} * sampleCount;
    if (bytes + TALAudioBuffer::RecordSize > BufferPool::MaxArea)
        throw std::bad_alloc();
    return static_cast<std::size_t>(bytes);
}

} // namespace

TALAudioBuffer::Control* TALAudioBuffer::NewStorage(std::size_t dataBytes) {
    BufferPool& pool = BufferPool::Instance();
    const std::size_t areaSize = BufferPool::AreaSizeFor(RecordSize + dataBytes);
    void* controlArea = pool.Acquire(sizeof(Control));
    void* area = nullptr;
    // If the second acquisition throws, the control area has no handle yet to release it, so it is
    // returned here before the exception goes on.
    try {
        area = pool.Acquire(areaSize);
    } catch (...) {
        pool.Release(controlArea, BufferPool::AreaSizeFor(sizeof(Control)));
        throw;
    }
    Control* c = std::construct_at(static_cast<Control*>(controlArea));
    c->AreaSize = areaSize;
    c->Area = static_cast<std::uint8_t*>(area);
    std::construct_at(reinterpret_cast<FormatRecord*>(area));
    return c;
}

TALAudioBuffer::TALAudioBuffer(std::uint32_t sampleRate, std::uint32_t channelMask, std::uint32_t sampleCount,
                               std::uint32_t channels, std::uint32_t validBits)
    : TALAudioBuffer(
          MakeFormatRecord(sampleRate, channelMask, Clamp(channels, 1, 32), Clamp(validBits, 8, 32)),
          sampleCount) {}

TALAudioBuffer::TALAudioBuffer(const FormatRecord& record, std::uint32_t sampleCount) {
    const std::size_t bytes = DataBytesFor(record, sampleCount);
    Storage = NewStorage(bytes);
    std::memcpy(Storage->Area, &record, RecordSize);
    DataBytes = bytes;
    Owner = true;
}

// The copy is an owner even when other has become a reader; an empty other leaves both counts
// alone and gives an empty copy.
TALAudioBuffer::TALAudioBuffer(const TALAudioBuffer& other) noexcept
    : Storage(other.Storage), DataBytes(other.DataBytes), Owner(other.Storage != nullptr) {
    if (Storage) {
        Storage->Holders.fetch_add(1, std::memory_order_relaxed);
        Storage->Owners.fetch_add(1, std::memory_order_acq_rel);
    }
}

TALAudioBuffer::TALAudioBuffer(TALAudioBuffer&& other) noexcept
    : Storage(std::exchange(other.Storage, nullptr)), DataBytes(std::exchange(other.DataBytes, 0)),
      Owner(std::exchange(other.Owner, false)) {}

TALAudioBuffer& TALAudioBuffer::operator=(const TALAudioBuffer& other) noexcept {
    if (this != &other) {
        TALAudioBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TALAudioBuffer& TALAudioBuffer::operator=(TALAudioBuffer&& other) noexcept {
    // Without this test a self-move would drop the storage and then take over its own null
    // pointer.
    if (this != &other) {
        Drop();
        Storage = std::exchange(other.Storage, nullptr);
        DataBytes = std::exchange(other.DataBytes, 0);
        Owner = std::exchange(other.Owner, false);
    }
    return *this;
}

TALAudioBuffer::~TALAudioBuffer() {
    Drop();
}

void TALAudioBuffer::Drop() noexcept {
    if (!Storage)
        return;
    // Owners goes down before Holders, because once this handle's hold is gone another thread may
    // free the Control.
    if (Owner)
        Storage->Owners.fetch_sub(1, std::memory_order_acq_rel);
    if (Storage->Holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        BufferPool& pool = BufferPool::Instance();
        // The area goes first, since its address and size are read from the Control destroyed
        // next.
        pool.Release(Storage->Area, Storage->AreaSize);
        std::destroy_at(Storage);
        pool.Release(Storage, BufferPool::AreaSizeFor(sizeof(Control)));
    }
    Storage = nullptr;
    DataBytes = 0;
    Owner = false;
}

const FormatRecord& TALAudioBuffer::Record() const {
    return Storage ? *std::launder(reinterpret_cast<const FormatRecord*>(Storage->Area)) : EmptyRecord();
}

std::uint8_t* TALAudioBuffer::Area() const {
    return Storage ? Storage->Area : nullptr;
}

std::uint32_t TALAudioBuffer::SampleCount() const {
    const std::uint32_t align = BlockAlign();
    return align == 0 ? 0 : static_cast<std::uint32_t>(DataBytes / align);
}

BlockTimeStamp TALAudioBuffer::TimeStamp() const {
    return Storage ? Storage->Time : BlockTimeStamp{};
}

void TALAudioBuffer::SetTimeStamp(bool valid, std::int64_t start, std::int64_t end) {
    if (!Storage)
        return;
    // The stamp lives in the shared Control, so stamping without this would change it for the
    // other handles too.
    MakePrivate(true);
    Storage->Time = BlockTimeStamp{valid, start, end};
}

const std::uint8_t* TALAudioBuffer::ReadPointer() const {
    return Storage ? Storage->Area + RecordSize : nullptr;
}

std::uint8_t* TALAudioBuffer::WritePointer() {
    MakePrivate(false);
    return Storage ? Storage->Area + RecordSize : nullptr;
}

std::uint8_t* TALAudioBuffer::ModifyPointer() {
    MakePrivate(true);
    return Storage ? Storage->Area + RecordSize : nullptr;
}

void TALAudioBuffer::MakePrivate(bool copySamples) {
    if (!Storage)
        return;
    // Only owners are counted here: readers on the same storage do not force a copy.
    if (Owner) {
        if (Storage->Owners.load(std::memory_order_acquire) == 1)
            return; // we are the only writer
    } else {
        // A reader may write in place only when nobody owns the storage; it becomes the owner.
        std::uint32_t none = 0;
        // The exchange from 0 to 1 lets just one of several competing readers take the storage;
        // the others fall through and copy.
        if (Storage->Owners.compare_exchange_strong(none, 1, std::memory_order_acq_rel)) {
            Owner = true;
            return;
        }
    }
    // The new storage is complete before the old one is dropped, so a failed allocation leaves the
    // handle as it was.
    Control* fresh = NewStorage(DataBytes);
    std::memcpy(fresh->Area, Storage->Area, RecordSize + (copySamples ? DataBytes : 0));
    fresh->Time = Storage->Time;
    // Drop zeroes DataBytes, so the size is saved first.
    const std::size_t bytes = DataBytes;
    Drop();
    Storage = fresh;
    DataBytes = bytes;
    Owner = true;
}

void TALAudioBuffer::GiveUpOwnership() {
    // The hold remains, so reading still works. With two owners the count falls to 1, and the
    // remaining owner can then write without copying.
    if (Storage && Owner) {
        Storage->Owners.fetch_sub(1, std::memory_order_acq_rel);
        Owner = false;
    }
}

void TALAudioBuffer::SetSampleCount(std::uint32_t n, bool keep) {
    if (n == 0 || !Storage)
        return;
    const std::size_t bytes = DataBytesFor(Record(), n);
    const bool soleOwner = Owner && Storage->Owners.load(std::memory_order_acquire) == 1;
    // Shrinking touches no shared memory, so readers may do it too. Growing in place needs sole
    // ownership: with 4-byte frames, 100 frames need 40 + 400 = 440 bytes of area.
    if (n <= SampleCount() || (soleOwner && RecordSize + bytes <= Storage->AreaSize)) {
        DataBytes = bytes;
        return;
    }
    Control* fresh = NewStorage(bytes);
    // Both areas begin with the record, so copying from the start carries it along; the smaller
    // area size bounds the copy.
    std::memcpy(fresh->Area, Storage->Area, keep ? std::min(Storage->AreaSize, fresh->AreaSize) : RecordSize);
    fresh->Time = Storage->Time;
    Drop();
    Storage = fresh;
    DataBytes = bytes;
    Owner = true;
}

std::size_t TALAudioBuffer::AreaSize() const {
    return Storage ? Storage->AreaSize : 0;
}

std::uint32_t TALAudioBuffer::HolderCount() const {
    return Storage ? Storage->Holders.load() : 0;
}

std::uint32_t TALAudioBuffer::OwnerCount() const {
    return Storage ? Storage->Owners.load() : 0;
}

} // namespace kelvaton
