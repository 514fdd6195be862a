#pragma once
// Files handed to the player from outside the window (the command line, a second start, a desktop
// "open", a drop) are local files and folders only: a path, or a file:// URI. Any other URI is
// refused, and nothing handed in is ever run or fetched; it only becomes playlist rows.

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace kelvaton {

struct LocalPaths {
    std::vector<std::string> Paths; // absolute paths of existing files and folders, in the order given
    QStringList Refused;            // the arguments that are none
};

// The local path a file:// URI names; nothing for any other URI.
std::optional<std::string> LocalPathOfUri(const QString& uri);

// Arguments as the command line gives them: paths, relative to currentFolder, or URIs ("scheme://").
// An empty currentFolder accepts absolute paths only (what a second start hands over).
LocalPaths LocalPathsOf(const QStringList& arguments, const QString& currentFolder);

} // namespace kelvaton
