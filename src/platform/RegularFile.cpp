/*
 * Opens first and checks afterwards, on the descriptor itself, so check and later reads concern
 * the same file. Fd is stored only once the check has passed; otherwise Error or Irregular tells
 * why there is none.
 */
#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaton {

RegularFile::RegularFile(const std::string& path) : Path(path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        Error = errno;
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Irregular = true;
        ::close(fd);
        return;
    }
    Fd = fd;
    FileSize = static_cast<std::uint64_t>(st.st_size);
}

RegularFile::~RegularFile() {
    if (Fd >= 0)
        ::close(Fd);
}

std::string RegularFile::StablePath() const {
    if (Fd < 0)
        return Path;
    // Without /proc (a bare container) the name is the path itself, checked a moment ago.
    const std::string name = "/proc/self/fd/" + std::to_string(Fd);
    struct stat byName {};
    struct stat opened {};
    // Equal device and inode numbers show that the name leads to the open file.
    if (::stat(name.c_str(), &byName) != 0 || ::fstat(Fd, &opened) != 0 || byName.st_dev != opened.st_dev ||
        byName.st_ino != opened.st_ino)
        return Path;
    return name;
}

} // namespace kelvaton
