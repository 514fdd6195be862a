#pragma once
// Where the playlist file "Kelvaton.List" and the state file "Kelvaton.Last" live: the program's
// own folder, or the user's data folder when the program's folder cannot be written (an installed
// program). Both files are read from where they would be written, or were written last: when a Quit
// could not write them beside the program (a full disk, a folder in a file's place) and put them in
// the data folder, a marker there, "Kelvaton.Moved", names the program's folder, and from then on
// that program keeps its state in the data folder. An installed program (its folder is the "bin"
// folder of a prefix that holds its desktop entry, as a package or "cmake --install" lays it out)
// always keeps its state in the data folder, also when it could write its own folder (run as
// root): nothing is ever written among the system's programs.

#include <filesystem>

namespace kelvaton {

// Folder of the executable, or the user's data folder (created when missing) if that cannot be
// written. Call after the application object exists.
std::filesystem::path StateFolder();

// The user's data folder for the program (not created here). Call after the application object exists.
std::filesystem::path DataFolder();

// Whether programFolder is the folder of an installed program.
bool IsInstalledProgramFolder(const std::filesystem::path& programFolder);

// The rule itself, for a given program folder and data folder.
std::filesystem::path ChooseStateFolder(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& dataFolder);

// Notes in dataFolder that the state of the program in programFolder was saved there. Never throws:
// the state itself is already saved, and a marker that cannot be written only means the next start
// reads the older files beside the program.
void NoteStateMoved(const std::filesystem::path& programFolder,
                    const std::filesystem::path& dataFolder) noexcept;

} // namespace kelvaton
