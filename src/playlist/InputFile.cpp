/*
 * Opens a file only after RegularFile has accepted it, and reads it through a stdio stream that
 * closes itself. ReadInputFile builds on OpenInputFile, so both refuse the same files with the
 * same text.
 */
#include "playlist/InputFile.h"

#include "platform/RegularFile.h"
#include "playlist/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvaton {

InputFile OpenInputFile(const std::filesystem::path& file) {
    const RegularFile checked(file.string());
    std::string reason;
    if (checked.IsOpen()) {
        // The checked descriptor itself is read, so a pipe swapped in after the check is never opened.
        const int fd = ::dup(checked.Descriptor());
        if (fd >= 0) {
            if (std::FILE* stream = ::fdopen(fd, "rb"))
                return InputFile(stream);
        }
        // Reached when dup or fdopen fails; errno is read before close can overwrite it.
        reason = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
    } else if (checked.NotRegular()) {
        struct stat st {};
        // This second look only picks the wording of the error.
        const bool folder = ::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        reason = folder ? std::strerror(EISDIR) : "Not a regular file";
    } else {
        reason = std::strerror(checked.OpenError());
    }
    throw FileError("Cannot open file " + file.string() + ": " + reason);
}

std::string ReadInputFile(const std::filesystem::path& file, std::size_t limit) {
    const InputFile input = OpenInputFile(file);
    std::string bytes;
    char buffer[1 << 16];
    std::size_t got;
    // The loop condition keeps the difference above zero. With a limit of 100000 the requests are
    // 65536 and then at most 34464 bytes.
    while (bytes.size() < limit &&
           (got = std::fread(buffer, 1, std::min(sizeof buffer, limit - bytes.size()), input.get())) > 0)
        bytes.append(buffer, got);
    // fread also returns 0 at the end of the file; only ferror tells a failure apart.
    if (std::ferror(input.get()))
        throw FileError("Cannot read file " + file.string() + ": " + std::strerror(EIO));
    return bytes;
}

} // namespace kelvaton
