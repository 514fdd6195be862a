#include "tags/ByteSource.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaton {

FileByteSource::FileByteSource(const std::string& fileName) {
    // Non-blocking open, so that a named pipe called "x.mp3" cannot hang us; only regular files are
    // read (a folder opens on Linux too but is no file to read).
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    File.reset(fdopen(fd, "rb"));
    if (!File) {
        ::close(fd);
        return;
    }
    FileSize = static_cast<std::uint64_t>(st.st_size);
    SizeKnown = true;
}

std::size_t FileByteSource::ReadAt(std::uint64_t pos, void* dst, std::size_t n) {
    if (!Open() || n == 0)
        return 0;
    if (pos > static_cast<std::uint64_t>(INT64_MAX))
        return 0;
    if (fseeko(File.get(), static_cast<off_t>(pos), SEEK_SET) != 0)
        return 0;
    return std::fread(dst, 1, n, File.get());
}

std::size_t MemoryByteSource::ReadAt(std::uint64_t pos, void* dst, std::size_t n) {
    if (pos >= Bytes.size())
        return 0;
    const std::size_t count = std::min<std::uint64_t>(n, Bytes.size() - pos);
    std::memcpy(dst, Bytes.data() + pos, count);
    return count;
}

} // namespace kelvaton
