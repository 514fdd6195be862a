#pragma once
// A file opened for reading only if it is a regular file. The open never blocks: a named pipe
// called "x.mp3" opens at once and is then refused, as are folders and devices, so no path from a
// playlist can hang the thread that looks at it.
//
// StablePath() names the very file that was checked, for code that opens by name itself
// (GStreamer's file source): a path swapped for a pipe after the check still reaches the checked
// file, not the pipe.
//
// Any thread; one object is used by one thread at a time. Never throws.

#include <cstdint>
#include <string>

namespace kelvaton {

class RegularFile {
public:
    explicit RegularFile(const std::string& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // The file is open and regular.
    bool IsOpen() const { return Fd >= 0; }
    // Something is at the path, it could be opened, but it is no regular file.
    bool NotRegular() const { return Irregular; }
    // Why the open failed (an errno value); 0 when it did not fail.
    int OpenError() const { return Error; }
    int Descriptor() const { return Fd; }
    std::uint64_t Size() const { return FileSize; }
    // "/proc/self/fd/N" while the file is open and that name leads to it; the path otherwise.
    std::string StablePath() const;

private:
    std::string Path;
    int Fd = -1;
    std::uint64_t FileSize = 0;
    bool Irregular = false;
    int Error = 0;
};

} // namespace kelvaton
