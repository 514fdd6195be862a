/*
 * Orders playlist rows by one text field or by album, and rewrites their position numbers. Both
 * sorts share one helper, which sorts indexes with a three-way comparison, then moves the rows
 * into place and hands back the index each came from. Sorting leaves the Number texts untouched,
 * so they show the old positions until Atszamoz runs over the new order.
 */
#include "playlist/PlaylistSort.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <stdexcept>

namespace kelvaton {

namespace {

unsigned char Fold(char c) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 accented letters, sort after ASCII even
    // where char is signed.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

} // namespace

int CompareText(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = Fold(a[i]), y = Fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int LwCompare(const PlaylistEntry& a, const PlaylistEntry& b, PlaylistField sortKey) {
    return CompareText(a.Field(sortKey), b.Field(sortKey));
}

namespace {

// Stable sort of the rows by compare (<0: a before b); where each row came from.
std::vector<std::size_t>
SortRowsWith(std::vector<PlaylistEntry>& rows,
             const std::function<int(const PlaylistEntry&, const PlaylistEntry&)>& compare) {
    // Sort positions, not rows: moving eight strings per swap costs more than one index.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return compare(rows[x], rows[y]) < 0; });
    std::vector<PlaylistEntry> sorted;
    sorted.reserve(rows.size());
    // The comparisons are over, so rows may now be emptied; order holds each index once. Rows C,
    // A, B give order 1, 2, 0.
    for (std::size_t i : order)
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
    return order;
}

// Compares rather than subtracts: unsigned 1 - 2 would wrap to a large value.
int CompareNumbers(unsigned a, unsigned b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace

std::vector<std::size_t> SortRows(std::vector<PlaylistEntry>& rows, PlaylistField sortKey) {
    // Checked up front, since a list of fewer than two rows makes no comparison that would reject
    // a bad key.
    const int key = static_cast<int>(sortKey);
    if (key < 0 || key >= PlaylistEntry::FieldCount)
        throw std::out_of_range("sort key");
    return SortRowsWith(rows, [sortKey](const PlaylistEntry& a, const PlaylistEntry& b) {
        return CompareText(a.Field(sortKey), b.Field(sortKey));
    });
}

int AlbumCompare(const PlaylistEntry& a, const PlaylistEntry& b) {
    // The explicit reference return type spares a string copy per comparison.
    const auto albumArtist = [](const PlaylistEntry& e) -> const std::string& {
        return e.Details.AlbumArtist.empty() ? e.Artist : e.Details.AlbumArtist;
    };
    if (const int c = CompareText(albumArtist(a), albumArtist(b)))
        return c;
    if (const int c = CompareText(a.Album, b.Album))
        return c;
    if (const int c = CompareNumbers(a.Details.Disc, b.Details.Disc))
        return c;
    if (const int c = CompareNumbers(a.Details.Track, b.Details.Track))
        return c;
    return CompareText(a.Path, b.Path);
}

std::vector<std::size_t> SortRowsByAlbum(std::vector<PlaylistEntry>& rows) {
    return SortRowsWith(rows, AlbumCompare);
}

void Atszamoz(std::vector<PlaylistEntry>& rows) {
    // Padding blanks sort below digits, so "   9" comes before "  10" in CompareText.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].Number = NumberText(static_cast<long long>(i) + 1);
}

} // namespace kelvaton
