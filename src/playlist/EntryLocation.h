#pragma once
// Where an entry of another program's playlist file points: a local file, or something that is not
// one (an http: stream, another scheme, a file of another machine). Entries that are not local files
// are never opened, only counted.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaton {

enum class EntryForm {
    // M3U and PLS: a path, absolute or relative to the list's folder, or a URI ("scheme://..."). A
    // "%" in a path is a "%"; a Windows program's relative path with backslashes is found too.
    Path,
    // XSPF: a URI reference; a relative one is relative to the list's folder, and percent escapes are
    // decoded in every form.
    Uri,
};

// The absolute path (lexically normalised) of the local file an entry names, or nothing when it is
// not a local file. folder is the list's own folder, absolute. A file:// URI names a local file when
// its host is empty or "localhost"; its percent escapes give the path's bytes. A text that begins
// like a URI of another scheme ("name:") is not a local file, unless, for EntryForm::Path, a file of
// that name lies in the list's folder.
std::optional<std::string> LocalPathOfEntry(std::string_view entry, const std::filesystem::path& folder,
                                            EntryForm form);

// "%XX" becomes the byte XX; a "%" without two hex digits stays as it is.
std::string PercentDecoded(std::string_view text);

// The file:// URI of an absolute path: every byte but letters, digits, "-._~/" percent-escaped.
std::string FileUriOf(std::string_view absolutePath);

} // namespace kelvaton
