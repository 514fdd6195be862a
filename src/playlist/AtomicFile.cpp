#include "playlist/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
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

constexpr const char* TempInfix = ".tmp-";
constexpr std::size_t TempSuffixLength = 6; // the XXXXXX that mkstemp fills in

bool IsTempSuffix(std::string_view s) {
    if (s.size() != TempSuffixLength)
        return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// A save that was cut short (the program killed or crashed between creating its temporary file and
// renaming it) leaves NAME.tmp-XXXXXX beside the target. The next save of the same target removes
// those, and only those: plain files named exactly so. Cleaning up is a courtesy: a leftover that
// cannot be removed does not stop the save.
void RemoveLeftovers(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + TempInfix;
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + TempSuffixLength || name.compare(0, prefix.size(), prefix) != 0 ||
            !IsTempSuffix(std::string_view(name).substr(prefix.size())))
            continue;
        std::error_code typeError;
        if (it->is_regular_file(typeError) && !it->is_symlink(typeError))
            ::unlink(it->path().c_str());
    }
}

} // namespace

void WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes) {
    RemoveLeftovers(file);
    // The temporary file lives beside the target so the rename stays within one file system.
    std::string pattern = file.string() + TempInfix + std::string(TempSuffixLength, 'X');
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
