#pragma once
// The recursive file search of "Add dir".

#include <string>
#include <string_view>
#include <vector>

namespace kelvaton {

// Wildcard match of a file name: "*" any run of characters, "?" one character; letters A ... Z
// match either case (so "*.Mp3" matches song.mp3 and SONG.MP3), other bytes match exactly.
bool MatchesMask(std::string_view name, std::string_view mask);

// Appends to result the paths of all files below folder whose names match mask: depth-first, a
// folder's own files (hidden ones included) before those of its sub-folders, both by name with the
// letters' case ignored (not in the file system's own listing order, which on Linux is a hash
// order); sub-folders whose names begin with "." are left out. A path is folder,
// a "/" unless folder ends with one, and the name. Folders that cannot be read add nothing; a
// folder reached again through a link to one of its parents is not searched twice.
// Any thread; blocks for the file system.
void FindFiles(const std::string& folder, const std::string& mask, std::vector<std::string>& result);
// The same in one walk for several masks: the files that match any of them, in the same order.
void FindFiles(const std::string& folder, const std::vector<std::string>& masks,
               std::vector<std::string>& result);

} // namespace kelvaton
