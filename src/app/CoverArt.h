#pragma once
// The picture the desktop shows for a song (the session bus's mpris:artUrl): the front cover
// embedded in the file, written once to a file of its own under $XDG_CACHE_HOME/kelvaton/ (named by
// the song's path, size and time, so a changed file gets a new one), or else a picture beside the
// song: cover, folder, front or album (any letter case) with .jpg, .jpeg or .png. Pictures of the
// back, the inlay or the disc are never taken for the cover.
//
// Main thread (it reads the song's tags and the folder, and may write the cache file once).

#include "playlist/PlaylistEntry.h"

#include <QString>

namespace kelvaton {

// A file:// address of the picture, or empty when there is none (or the cache cannot be written).
QString CoverArtUrl(const PlaylistEntry& row);

} // namespace kelvaton
