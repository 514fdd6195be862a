/*
 * Decides whether state is kept beside the program or in the user's data folder. StateFolder
 * supplies both paths to ChooseStateFolder, which also consults the marker left by NoteStateMoved.
 * Writing and checking the marker both use FolderName, so the two spellings can be compared as
 * plain text.
 */
#include "app/StatePaths.h"

#include "playlist/AtomicFile.h"
#include "playlist/InputFile.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace kelvaton {

namespace {

constexpr const char* MarkerName = "Kelvaton.Moved";
// The desktop entry as the install rules place it, seen from the installed program's folder.
constexpr const char* InstalledEntry = KELVATON_INSTALLED_ENTRY;

std::string FolderName(const std::filesystem::path& folder) {
    std::error_code ec;
    // Resolves symbolic links in the part of the path that exists, so different routes to one
    // folder give one name; on an error the path is only normalized.
    const std::filesystem::path full = std::filesystem::weakly_canonical(folder, ec);
    return (ec ? folder : full).lexically_normal().string();
}

// The program folder the marker names; empty when there is no readable marker.
std::string MarkedFolder(const std::filesystem::path& dataFolder) {
    try {
        const InputFile in = OpenInputFile(dataFolder / MarkerName);
        std::string text(4096, '\0');
        // The bytes are compared exactly, so even a trailing newline would stop the marker from
        // matching.
        text.resize(std::fread(text.data(), 1, text.size(), in.get()));
        return text;
    } catch (const FileError&) {
        return {};
    }
}

} // namespace

void NoteStateMoved(const std::filesystem::path& programFolder,
                    const std::filesystem::path& dataFolder) noexcept {
    try {
        WriteFileAtomically(dataFolder / MarkerName, FolderName(programFolder));
    } catch (const std::exception&) {
    }
}

bool IsInstalledProgramFolder(const std::filesystem::path& programFolder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(programFolder / InstalledEntry, ec);
}

std::filesystem::path ChooseStateFolder(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& dataFolder) {
    // The marker is read only after the two other tests pass. A writable, uninstalled /opt/k is
    // chosen unless the marker says /opt/k.
    if (::access(programFolder.c_str(), W_OK) == 0 && !IsInstalledProgramFolder(programFolder) &&
        MarkedFolder(dataFolder) != FolderName(programFolder))
        return programFolder;
    std::error_code ec;
    // With the error code, a failed creation does not throw, and the path is returned all the
    // same.
    std::filesystem::create_directories(dataFolder, ec);
    return dataFolder;
}

std::filesystem::path DataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
}

std::filesystem::path StateFolder() {
    const std::filesystem::path program = QCoreApplication::applicationDirPath().toStdString();
    return ChooseStateFolder(program, DataFolder());
}

} // namespace kelvaton
