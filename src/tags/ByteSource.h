#pragma once
// Random-access reading of a file's bytes, either from an open file or from memory.
// The tag readers work on this interface so that the same code reads real files and the byte
// strings of the fuzzers and tests. A source is used by one thread at a time.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kelvaton {

class IByteSource {
public:
    virtual ~IByteSource() = default;
    // Size of the whole file in bytes.
    virtual std::uint64_t Size() const = 0;
    // Reads up to n bytes at position pos into dst and returns how many were read: fewer than n
    // only at the end of the data or on a read error, 0 when pos lies at or past the end.
    virtual std::size_t ReadAt(std::uint64_t pos, void* dst, std::size_t n) = 0;
};

// A file opened for reading only; closed by the destructor.
class FileByteSource : public IByteSource {
public:
    // Opens the file; Open() tells whether that worked. Never throws for a missing or unreadable file.
    explicit FileByteSource(const std::string& fileName);
    bool Open() const { return File != nullptr && SizeKnown; }
    std::uint64_t Size() const override { return FileSize; }
    std::size_t ReadAt(std::uint64_t pos, void* dst, std::size_t n) override;

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> File;
    std::uint64_t FileSize = 0;
    bool SizeKnown = false;
};

// Bytes held by the caller, who keeps them alive while the source is used.
class MemoryByteSource : public IByteSource {
public:
    explicit MemoryByteSource(std::string_view bytes) : Bytes(bytes) {}
    std::uint64_t Size() const override { return Bytes.size(); }
    std::size_t ReadAt(std::uint64_t pos, void* dst, std::size_t n) override;

private:
    std::string_view Bytes;
};

} // namespace kelvaton
