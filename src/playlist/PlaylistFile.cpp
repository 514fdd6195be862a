#include "playlist/PlaylistFile.h"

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

// Writes all of data to fd, or throws.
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

void WriteRows(const std::filesystem::path& file, const std::vector<PlaylistEntry>& rows) {
    std::string text;
    for (const auto& row : rows) {
        for (int f = 0; f < PlaylistEntry::FieldCount; ++f) {
            text += row.Field(f);
            text += "\r\n";
        }
    }

    // The temporary file lives beside the target so the rename stays within one file system.
    std::filesystem::path temp = file;
    temp += ".tmp-XXXXXX";
    std::string pattern = temp.string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        Fail("Cannot create file", file, errno);
    temp = pattern;
    try {
        WriteAll(fd, text, file);
        if (::fsync(fd) != 0)
            Fail("Cannot write file", file, errno);
        // mkstemp makes the file private; a list file gets the usual permissions.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        if (::close(fd) != 0) {
            fd = -1;
            Fail("Cannot write file", file, errno);
        }
        fd = -1;
        if (::rename(temp.c_str(), file.c_str()) != 0)
            Fail("Cannot create file", file, errno);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
}

std::size_t CountLines(const std::filesystem::path& file) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        Fail("Cannot open file", file, EISDIR);
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        Fail("Cannot open file", file, errno);
    std::size_t count = 0;
    bool open = false; // a line has started and not ended yet
    int c;
    while ((c = std::getc(f)) != EOF) {
        if (c == '\r') {
            int next = std::getc(f);
            if (next != '\n' && next != EOF)
                std::ungetc(next, f);
            ++count;
            open = false;
        } else if (c == '\n') {
            ++count;
            open = false;
        } else {
            open = true;
        }
    }
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed)
        Fail("Cannot read file", file, EIO);
    return count + (open ? 1 : 0);
}

PlaylistReader::PlaylistReader(const std::filesystem::path& file) : File(file) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        Fail("Cannot open file", file, EISDIR);
    Stream = std::fopen(file.c_str(), "rb");
    if (!Stream)
        Fail("Cannot open file", file, errno);
}

PlaylistReader::~PlaylistReader() {
    if (Stream)
        std::fclose(Stream);
}

bool PlaylistReader::AtEnd() {
    int c = std::getc(Stream);
    if (c == EOF) {
        if (std::ferror(Stream))
            Fail("Cannot read file", File, EIO);
        return true;
    }
    std::ungetc(c, Stream);
    return false;
}

std::string PlaylistReader::ReadLine() {
    std::string line;
    int c;
    while ((c = std::getc(Stream)) != EOF) {
        if (c == '\n')
            return line;
        if (c == '\r') {
            int next = std::getc(Stream);
            if (next != '\n' && next != EOF)
                std::ungetc(next, Stream);
            return line;
        }
        line.push_back(static_cast<char>(c));
    }
    if (std::ferror(Stream))
        Fail("Cannot read file", File, EIO);
    return line;
}

PlaylistEntry PlaylistReader::ReadRow() {
    PlaylistEntry row;
    for (int f = 0; f < PlaylistEntry::FieldCount; ++f)
        row.Field(f) = ReadLine();
    return row;
}

} // namespace kelvaton
