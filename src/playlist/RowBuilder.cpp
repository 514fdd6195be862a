#include "playlist/RowBuilder.h"

#include "playlist/ForeignText.h"
#include "tags/FullTags.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <stdexcept>

namespace kelvaton {

namespace {

constexpr std::size_t MaxText = 30;

std::string Trim(std::string_view s) {
    std::size_t begin = 0, end = s.size();
    while (begin < end && static_cast<unsigned char>(s[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 32)
        --end;
    return std::string(s.substr(begin, end - begin));
}

// Texts that begin with a control byte or 255 (a UTF-16 byte-order mark, say) are unusable.
void DropUnreadable(std::string& s) {
    if (!s.empty()) {
        const auto first = static_cast<unsigned char>(s[0]);
        if (first <= 31 || first == 255)
            s.clear();
    }
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

std::string FileNamePart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Drops the last four characters (UTF-8 sequences, not bytes) of a name of at least four.
std::string WithoutLastFourCharacters(const std::string& name) {
    std::size_t end = name.size();
    for (int chars = 0; chars < 4; ++chars) {
        if (end == 0)
            return name;
        --end;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
    }
    return name.substr(0, end);
}

// A row's texts are lines of the playlist file: a CR or LF taken from a tag or a file name would split
// the row there and shift every row after it when the list is loaded again. They become blanks.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

// A full tag's text is taken whole, but a hostile tag could hold megabytes: a kilobyte is more than
// any title a list shows, cut where a UTF-8 character begins.
constexpr std::size_t MaxFullText = 1024;

std::string FullText(const std::string& text) {
    std::string s = OneLine(Trim(text));
    if (s.size() > MaxFullText) {
        std::size_t end = MaxFullText;
        while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            --end;
        s.resize(end);
    }
    return s;
}

} // namespace

std::string Cp1250ToUtf8(std::string_view cp1250) {
    // The system's converter, opened once per call: a row is three short texts.
    iconv_t cd = ::iconv_open("UTF-8", "WINDOWS-1250");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("Cannot convert tag text: ") + std::strerror(errno));
    std::string out(cp1250.size() * 3, '\0'); // no character of the code page needs more
    char* in = const_cast<char*>(cp1250.data());
    std::size_t inLeft = cp1250.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    while (inLeft > 0) {
        if (::iconv(cd, &in, &inLeft, &to, &toLeft) != static_cast<std::size_t>(-1))
            break;
        // The five bytes the code page leaves unassigned: shown as the replacement character.
        static constexpr char Replacement[] = "\xEF\xBF\xBD";
        std::memcpy(to, Replacement, 3);
        to += 3;
        toLeft -= 3;
        ++in;
        --inLeft;
    }
    ::iconv_close(cd);
    out.resize(out.size() - toLeft);
    return out;
}

PlaylistEntry RowBuilder::Build(const std::string& path, long long n, AddMode mode) {
    Id3v1.LoadTag(path);
    Id3v2.LoadTag(path);

    std::string t1, a1, l1, t2, a2, l2;
    if (Id3v1.Present) {
        t1 = Id3v1.Title;
        a1 = Id3v1.Artist;
        l1 = Id3v1.Album;
    }
    if (Id3v2.Present) {
        t2 = Id3v2.Title.substr(0, MaxText);
        a2 = Id3v2.Artist.substr(0, MaxText);
        l2 = Id3v2.Album.substr(0, MaxText);
    }
    for (std::string* s : {&t1, &a1, &l1, &t2, &a2, &l2})
        DropUnreadable(*s);

    // Numbered titles that rippers write ("Track 05", Hungarian "Sáv 05") give way to the ID3v2 title.
    std::string title = t1;
    if (Trim(title).empty())
        title = Trim(t2);
    if (StartsWith(title, "Track"))
        title = Trim(t2);
    if (StartsWith(title, "S\xE1v"))
        title = Trim(t2);

    std::string artist = a1;
    if (Trim(artist).empty())
        artist = Trim(a2);

    std::string album = l1;
    if (Trim(album).empty())
        album = Trim(l2);

    PlaylistEntry row;
    row.Path = path;
    row.Number = NumberText(n);
    if (artist.empty()) {
        // A file name is bytes, not always UTF-8 (one copied from an old Windows disk): the row's
        // texts must be, for the view and for the lists other players read.
        const std::string name = Utf8OrCp1250(FileNamePart(path));
        row.Artist = OneLine(mode == AddMode::File ? WithoutLastFourCharacters(name) : name);
    } else {
        row.Artist = Cp1250ToUtf8(OneLine(artist));
    }
    row.Title = Cp1250ToUtf8(OneLine(title));
    row.Album = Trim(album).empty() ? UnknownAlbum : Cp1250ToUtf8(OneLine(album));

    // The readers above know ID3v1 and Latin ID3v2.3 only; what they leave empty, today's tags fill.
    if (FullTagsOn) {
        if (const std::optional<FullTags> full = ReadFullTags(path)) {
            if (Trim(row.Title).empty())
                row.Title = FullText(full->Title);
            if (artist.empty() && !FullText(full->Artist).empty())
                row.Artist = FullText(full->Artist);
            if (Trim(album).empty() && !FullText(full->Album).empty())
                row.Album = FullText(full->Album);
            row.Details.Track = full->Track;
            row.Details.Disc = full->Disc;
            row.Details.Year = full->Year;
            row.Details.AlbumArtist = FullText(full->AlbumArtist);
            row.Details.Genre = FullText(full->Genre);
            row.Details.HasCover = full->HasCover;
        }
    }
    row.Songs = row.Artist + " - " + row.Title;
    row.Time = TimePlaceholder;
    row.LoadNumber = row.Number;
    return row;
}

} // namespace kelvaton
