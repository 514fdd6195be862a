/*
 * Sorts arguments from outside into paths that exist on this machine and arguments that are
 * refused. Both a URI and a plain path end in Existing, so the same checks and the same cleaned
 * form apply to either.
 */
#include "app/LocalPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace kelvaton {
namespace {

// "scheme://..." before any other slash: a URI; anything else is a path.
bool LooksLikeUri(const QString& argument) {
    const qsizetype marker = argument.indexOf(QStringLiteral("://"));
    return marker > 0 && !argument.left(marker).contains(u'/');
}

std::optional<std::string> Existing(const QString& absolute) {
    const QFileInfo info(absolute);
    // Sockets, pipes and devices exist too, but are neither files nor folders, so they are turned
    // away here.
    if (!info.isAbsolute() || !info.exists() || !(info.isFile() || info.isDir()))
        return std::nullopt;
    return QDir::cleanPath(info.absoluteFilePath()).toStdString();
}

} // namespace

std::optional<std::string> LocalPathOfUri(const QString& uri) {
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("file") || !url.isLocalFile())
        return std::nullopt;
    // file://host/... names a file of another machine.
    if (!url.host().isEmpty() && url.host() != QStringLiteral("localhost"))
        return std::nullopt;
    return Existing(url.toLocalFile());
}

LocalPaths LocalPathsOf(const QStringList& arguments, const QString& currentFolder) {
    LocalPaths result;
    for (const QString& argument : arguments) {
        std::optional<std::string> path;
        if (LooksLikeUri(argument))
            path = LocalPathOfUri(argument);
        else if (QFileInfo(argument).isAbsolute())
            path = Existing(argument);
        else if (!currentFolder.isEmpty() && !argument.isEmpty())
            path = Existing(QDir(currentFolder).absoluteFilePath(argument));
        // Each argument lands in exactly one of the two lists; an empty one is refused.
        if (path)
            result.Paths.push_back(*path);
        else
            result.Refused.push_back(argument);
    }
    return result;
}

} // namespace kelvaton
