#pragma once
// Replacing a file without ever leaving a damaged one behind: the new bytes go to a temporary file
// beside the target, are flushed to disk, and the temporary file is renamed over the target. When
// any step fails the target keeps its previous content and the temporary file is removed. A save cut
// short by a crash leaves its temporary file (NAME.tmp-XXXXXX); the next save of NAME removes it.
//
// A symbolic link is written through: the chain of links is followed to the file it names (which may
// not exist yet), and that file is replaced, the temporary file beside it; the link stays a link. The
// new file keeps the mode of the one it replaces, and its owner and group where the system lets us.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace kelvaton {

// Input/output failure of a playlist or state file; what() names the file and the reason.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws FileError.
void WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes);

} // namespace kelvaton
