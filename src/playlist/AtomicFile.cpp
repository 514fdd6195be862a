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

// The file a name finally stands for: a symbolic link is followed to its target, link after link (a
// relative target counts from the link's own folder), also when the last target does not exist yet.
// Replacing the link itself would cut the user's list elsewhere off from what we save.
std::filesystem::path LinkTarget(const std::filesystem::path& file) {
    constexpr int MaxLinks = 40; // as the system itself follows them
    std::filesystem::path path = file;
    for (int links = 0;; ++links) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path; // not there (yet), or no link: this is where the bytes go
        if (links == MaxLinks)
            Fail("Cannot create file", file, ELOOP);
        std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n;
        while ((n = ::readlink(path.c_str(), text.data(), text.size())) >= static_cast<ssize_t>(text.size()))
            text.resize(text.size() * 2); // the link changed meanwhile and grew
        if (n < 0)
            Fail("Cannot create file", file, errno);
        text.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next = text;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
}

// What the replaced file was: its mode and owner go to the new one, so a list the user made private
// stays private. Owner and group only where we may give them; a new file gets the usual mode.
void TakeOverMode(int fd, const std::filesystem::path& target, const std::filesystem::path& file) {
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0)
            Fail("Cannot write file", file, errno);
        return;
    }
    // Before the mode: a change of owner clears the set-id bits. Someone else's file (a list shared
    // in a group folder): without the right to give it away, it keeps at least its group where we
    // belong to that group, and is ours otherwise, as any file we create.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        if (errno != EPERM)
            Fail("Cannot write file", file, errno);
        if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM)
            Fail("Cannot write file", file, errno);
    }
    if (::fchmod(fd, st.st_mode & 07777) != 0)
        Fail("Cannot write file", file, errno);
}

} // namespace

void WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes) {
    const std::filesystem::path target = LinkTarget(file);
    RemoveLeftovers(target);
    // The temporary file lives beside the target so the rename stays within one file system.
    std::string pattern = target.string() + TempInfix + std::string(TempSuffixLength, 'X');
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        Fail("Cannot create file", file, errno);
    const std::filesystem::path temp = pattern;
    try {
        WriteAll(fd, bytes, file);
        // mkstemp makes the file private; it gets the mode of the file it replaces.
        TakeOverMode(fd, target, file);
        if (::fsync(fd) != 0)
            Fail("Cannot write file", file, errno);
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0)
            Fail("Cannot write file", file, errno);
        if (::rename(temp.c_str(), target.c_str()) != 0)
            Fail("Cannot create file", file, errno);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
}

} // namespace kelvaton
