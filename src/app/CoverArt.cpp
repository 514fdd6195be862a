/*
 * Finds a picture for a playlist row and returns it as a file URL, trying the one embedded in the
 * song before one lying beside it. The embedded branch names its cache file after a hash and reads
 * the tags only when neither a .jpg nor a .png of that name exists. A failed file query, a missing
 * cache location or a failed write gives an empty string there, which sends CoverArtUrl on to the
 * folder search.
 */
#include "app/CoverArt.h"

#include "playlist/AtomicFile.h"
#include "tags/FullTags.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include <array>
#include <filesystem>
#include <string>
#include <system_error>

namespace kelvaton {
namespace {

namespace fs = std::filesystem;

// What the embedded picture's bytes say it is; the tag's own type where they say nothing.
const char* PictureExtension(const CoverPicture& picture) {
    const auto& d = picture.Data;
    if (d.size() >= 8 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G')
        return ".png";
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return ".jpg";
    return picture.MimeType == "image/png" ? ".png" : ".jpg";
}

QString EmbeddedCoverUrl(const PlaylistEntry& row) {
    std::error_code ec;
    const auto size = fs::file_size(row.Path, ec);
    if (ec)
        return {};
    const auto time = fs::last_write_time(row.Path, ec);
    if (ec)
        return {};
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The line breaks keep the parts apart: joined without them, path "a1" with size 23 and path
    // "a" with size 123 would give the same text and share one picture.
    hash.addData(QByteArray::fromStdString(row.Path + '\n' + std::to_string(size) + '\n' +
                                           std::to_string(time.time_since_epoch().count())));
    const fs::path folder = fs::path(cache.toStdString()) / "kelvaton";
    const std::string name = hash.result().toHex().toStdString();
    // The picture's type is not known before the tag is read, so both endings are tried.
    for (const char* extension : {".jpg", ".png"})
        if (fs::exists(folder / (name + extension), ec))
            return QUrl::fromLocalFile(QString::fromStdString((folder / (name + extension)).string()))
                .toString();
    const std::optional<CoverPicture> picture = ReadFrontCover(row.Path);
    if (!picture)
        return {};
    const fs::path file = folder / (name + PictureExtension(*picture));
    try {
        fs::create_directories(folder);
        // The lookup above takes a file of this name as finished, so a partly written one would be
        // returned on later calls.
        WriteFileAtomically(file, std::string(picture->Data.begin(), picture->Data.end()));
    } catch (const std::exception&) {
        // No cache to write to: the desktop then shows no picture, and the song plays as ever.
        return {};
    }
    return QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
}

// cover.jpg, Folder.PNG, front.jpeg, album.jpg ... in the song's own folder.
QString FolderPictureUrl(const PlaylistEntry& row) {
    const fs::path folder = fs::path(row.Path).parent_path();
    const QDir dir(QString::fromStdString(folder.string()));
    static const std::array<QString, 4> names = {"cover", "folder", "front", "album"};
    const QStringList files = dir.entryList(QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    // The order of names decides, not the order of the directory: with album.jpg and front.png in
    // the folder, front.png is returned although album.jpg is listed first.
    for (const QString& wanted : names)
        for (const QString& file : files) {
            const QString lower = file.toLower();
            for (const char* extension : {".jpg", ".jpeg", ".png"})
                if (lower == wanted + extension)
                    return QUrl::fromLocalFile(dir.filePath(file)).toString();
        }
    return {};
}

} // namespace

QString CoverArtUrl(const PlaylistEntry& row) {
    if (row.Path.empty() || row.Path.size() > 4096)
        return {};
    // Rows from lists saved before their details were kept say nothing of a cover: ask the file.
    if (const QString url = EmbeddedCoverUrl(row); !url.isEmpty())
        return url;
    return FolderPictureUrl(row);
}

} // namespace kelvaton
