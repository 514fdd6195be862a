#pragma once
// Opening a playlist or state file for reading. Nothing outside the program may block the window:
// a named pipe, a device or a folder planted where a file is read is refused at once with an error
// text, as a missing file is, instead of waiting for a writer that never comes.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace kelvaton {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// The regular file at the path, open for reading. Throws FileError "Cannot open file PATH: REASON".
InputFile OpenInputFile(const std::filesystem::path& file);

// The file's bytes, at most limit of them. Throws FileError as OpenInputFile does, and "Cannot read
// file PATH: REASON" when reading fails.
std::string ReadInputFile(const std::filesystem::path& file, std::size_t limit = std::string::npos);

} // namespace kelvaton
