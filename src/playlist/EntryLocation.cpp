/*
 * Turns one playlist entry into an absolute, normalised path or into nothing, and turns a path
 * back into a file URI. LocalPathOfEntry sorts the entry by its scheme first: "file" goes to
 * PathOfFileUri, another scheme is refused unless it proves to be a file name with a colon, and
 * the rest is joined to the list's folder. The paths it returns pass through Normalised. The disk
 * is asked only for Path entries with a colon or a backslash, so a returned path need not exist.
 */
#include "playlist/EntryLocation.h"

#include <system_error>

namespace kelvaton {
namespace {

bool IsAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The scheme of a text that begins like a URI ("http:", "file:"), in lower case; empty when none.
// One letter and a colon is a Windows drive ("C:\music"), not a scheme.
std::string SchemeOf(std::string_view text) {
    if (text.empty() || !IsAlpha(text[0]))
        return {};
    std::size_t i = 1;
    while (i < text.size() &&
           (IsAlpha(text[i]) || IsDigit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    if (i < 2 || i >= text.size() || text[i] != ':')
        return {};
    std::string scheme(text.substr(0, i));
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return scheme;
}

std::optional<std::string> Normalised(const std::filesystem::path& path) {
    // This works on the text alone: "/a/b/../c" becomes "/a/c" without looking whether b is a
    // link.
    const std::string text = path.lexically_normal().string();
    // A NUL can come from an escape; no file has one in its name.
    if (text.empty() || text.find('\0') != std::string::npos)
        return std::nullopt;
    return text;
}

bool Exists(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code form does not throw for a folder that cannot be searched; the file then
    // counts as absent.
    return std::filesystem::exists(path, ec);
}

// file:///path, file://localhost/path or file:/path.
std::optional<std::string> PathOfFileUri(std::string_view uri) {
    // The caller has already found the scheme "file", so at least these five characters are there.
    std::string_view rest = uri.substr(5); // after "file:"
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        std::string host(rest.substr(0, slash));
        for (char& c : host)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if (!host.empty() && host != "localhost")
            return std::nullopt; // a file of another machine
        rest.remove_prefix(slash);
    }
    // A URI without a leading slash, such as "file:song.mp3", names no absolute path and is
    // refused.
    if (rest.empty() || rest[0] != '/')
        return std::nullopt;
    // Decoding comes last, so an escaped slash ("%2F") cannot be taken for the one that ends the
    // host.
    return Normalised(std::filesystem::path(PercentDecoded(rest)));
}

} // namespace

std::optional<std::string> LocalPathOfEntry(std::string_view entry, const std::filesystem::path& folder,
                                            EntryForm form) {
    // Joined to the folder, an empty entry would name the folder itself.
    if (entry.empty())
        return std::nullopt;
    const std::string scheme = SchemeOf(entry);
    if (scheme == "file")
        return PathOfFileUri(entry);
    if (!scheme.empty()) {
        // "name:..." without "//" may still be a file name with a colon in it.
        if (form == EntryForm::Path && entry.substr(scheme.size() + 1, 2) != "//" &&
            Exists(folder / std::string(entry)))
            return Normalised(folder / std::string(entry));
        return std::nullopt;
    }
    const std::string text = form == EntryForm::Uri ? PercentDecoded(entry) : std::string(entry);
    const std::filesystem::path path(text);
    const std::filesystem::path full = path.is_absolute() ? path : folder / path;
    // The name as written wins, since a backslash is a legal character in a Linux file name. Only
    // when no such file exists is "CD1\a.mp3" tried as "CD1/a.mp3", and if that is missing too,
    // the original spelling is returned.
    if (form == EntryForm::Path && !path.is_absolute() && text.find('\\') != std::string::npos &&
        !Exists(full)) {
        // Lists written on Windows separate folders with backslashes.
        std::string slashed = text;
        for (char& c : slashed)
            if (c == '\\')
                c = '/';
        const std::filesystem::path alternative = folder / slashed;
        if (Exists(alternative))
            return Normalised(alternative);
    }
    return Normalised(full);
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            // With the loop's own step this passes the whole escape, so output is never decoded
            // again: "%2541" gives "%41", not "A".
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string FileUriOf(std::string_view absolutePath) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char c : absolutePath) {
        if (IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri.push_back(c);
        } else {
            // A plain char may be negative and would index Hex out of range. Byte 0xC3 gives 12
            // and 3, hence "%C3".
            const auto b = static_cast<unsigned char>(c);
            uri.push_back('%');
            uri.push_back(Hex[b >> 4]);
            uri.push_back(Hex[b & 15]);
        }
    }
    return uri;
}

} // namespace kelvaton
