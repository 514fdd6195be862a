#pragma once
// Where the playlist file "Kelvaton.List" and the state file "Kelvaton.Last" live: the program's
// own folder, or the user's data folder when the program's folder cannot be written (an installed
// program). Both files are read from where they would be written.

#include <filesystem>

namespace kelvaton {

// Folder of the executable, or the user's data folder (created when missing) if that cannot be
// written. Call after the application object exists.
std::filesystem::path StateFolder();

// The user's data folder for the program (not created here). Call after the application object exists.
std::filesystem::path DataFolder();

// The rule itself, for a given program folder and data folder.
std::filesystem::path ChooseStateFolder(const std::filesystem::path& programFolder,
                                        const std::filesystem::path& dataFolder);

} // namespace kelvaton
