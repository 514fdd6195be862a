#include "playlist/AtomicFile.h"
#include "playlist/EntryLocation.h"
#include "playlist/ForeignPlaylist.h"
#include "playlist/ForeignText.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

namespace kelvaton {
namespace {

constexpr char NamespaceSeparator = '\x01';
constexpr std::string_view XspfNamespace = "http://xspf.org/ns/0/";

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// What the parser's callbacks build while it reads.
struct XspfState {
    std::filesystem::path Folder;
    // The names of the open elements; "" for one of another namespace, so nothing inside it matches.
    std::vector<std::string> Open;
    std::optional<std::string> Location;     // the text of the <location> being read
    std::vector<std::string> TrackLocations; // the locations of the <track> being read
    ForeignEntries Entries;

    bool At(std::initializer_list<std::string_view> path) const {
        return std::equal(Open.begin(), Open.end(), path.begin(), path.end());
    }
};

// The element's own name when it has no namespace or the XSPF one; "" otherwise.
std::string LocalName(const XML_Char* name) {
    const std::string_view full(name);
    const std::size_t separator = full.find(NamespaceSeparator);
    if (separator == std::string_view::npos)
        return std::string(full);
    if (full.substr(0, separator) != XspfNamespace)
        return {};
    return std::string(full.substr(separator + 1));
}

void XMLCALL StartElement(void* data, const XML_Char* name, const XML_Char**) {
    auto& state = *static_cast<XspfState*>(data);
    state.Open.push_back(LocalName(name));
    if (state.At({"playlist", "trackList", "track"}))
        state.TrackLocations.clear();
    else if (state.At({"playlist", "trackList", "track", "location"}))
        state.Location.emplace();
}

void XMLCALL EndElement(void* data, const XML_Char*) {
    auto& state = *static_cast<XspfState*>(data);
    if (state.At({"playlist", "trackList", "track", "location"})) {
        state.TrackLocations.emplace_back(TrimBlanks(*state.Location));
        state.Location.reset();
    } else if (state.At({"playlist", "trackList", "track"})) {
        bool counted = false;
        for (const std::string& location : state.TrackLocations) {
            if (location.empty())
                continue;
            if (auto path = LocalPathOfEntry(location, state.Folder, EntryForm::Uri)) {
                state.Entries.Paths.push_back(std::move(*path));
                counted = true;
                break;
            }
        }
        // A track whose every location is a stream or another scheme's.
        if (!counted && std::any_of(state.TrackLocations.begin(), state.TrackLocations.end(),
                                    [](const std::string& l) { return !l.empty(); }))
            ++state.Entries.Skipped;
        state.TrackLocations.clear();
    }
    state.Open.pop_back();
}

void XMLCALL Characters(void* data, const XML_Char* text, int length) {
    auto& state = *static_cast<XspfState*>(data);
    if (state.Location && state.At({"playlist", "trackList", "track", "location"}))
        state.Location->append(text, static_cast<std::size_t>(length));
}

} // namespace

ForeignEntries ReadXspf(std::string_view bytes, const std::filesystem::path& folder) {
    // libexpat: it reads no external entity and limits what entities may expand to.
    Parser parser(XML_ParserCreateNS(nullptr, NamespaceSeparator));
    if (!parser)
        throw std::bad_alloc();
    XspfState state;
    state.Folder = folder;
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), StartElement, EndElement);
    XML_SetCharacterDataHandler(parser.get(), Characters);

    // In pieces: the parser counts a piece's length in an int.
    constexpr std::size_t Piece = 1 << 20;
    std::size_t at = 0;
    do {
        const std::size_t length = std::min(Piece, bytes.size() - at);
        const bool last = at + length == bytes.size();
        if (XML_Parse(parser.get(), bytes.data() + at, static_cast<int>(length), last) != XML_STATUS_OK) {
            throw FileError("not a valid XSPF file (" +
                            std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + ", line " +
                            std::to_string(XML_GetCurrentLineNumber(parser.get())) + ")");
        }
        at += length;
    } while (at < bytes.size());
    return std::move(state.Entries);
}

} // namespace kelvaton
