#include "playlist/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaton {
namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& file, int error) {
    throw FileError(std::string(what) + " " + file.string() + ": " + std::strerror(error));
}

void WriteAll(int fd, const std::string& data, const std::filesystem::path& file) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("Cannot write file", file, errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

void WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes) {
    // The temporary file lives beside the target so the rename stays within one file system.
    std::string pattern = file.string() + ".tmp-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        Fail("Cannot create file", file, errno);
    const std::filesystem::path temp = pattern;
    try {
        WriteAll(fd, bytes, file);
        if (::fsync(fd) != 0)
            Fail("Cannot write file", file, errno);
        // mkstemp makes the file private; ours get the usual permissions.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0)
            Fail("Cannot write file", file, errno);
        if (::rename(temp.c_str(), file.c_str()) != 0)
            Fail("Cannot create file", file, errno);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
}

} // namespace kelvaton
