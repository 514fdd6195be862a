/*
 * Orders rows by one text field and rewrites their numbers. SortRows sorts indexes with
 * CompareText, then moves the rows into that order and returns it; numbers are left to a separate
 * call of Atszamoz.
 */
#include "playlist/PlaylistSort.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace kelvaton {

namespace {

unsigned char Fold(char c) {
    // Unsigned, so that UTF-8 bytes above 127 sort after ASCII even where char is signed.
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
    // The common part is equal, so length decides: "ab" comes before "ABC", while "ab" and "AB"
    // are equal.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int LwCompare(const PlaylistEntry& a, const PlaylistEntry& b, PlaylistField sortKey) {
    return CompareText(a.Field(sortKey), b.Field(sortKey));
}

std::vector<std::size_t> SortRows(std::vector<PlaylistEntry>& rows, PlaylistField sortKey) {
    const int key = static_cast<int>(sortKey);
    // Checked up front because a list of fewer than two rows makes no comparison and would let a
    // bad key pass.
    if (key < 0 || key >= PlaylistEntry::FieldCount)
        throw std::out_of_range("sort key");
    // Sort positions, not rows: moving eight strings per swap costs more than one index.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return CompareText(rows[x].Field(sortKey), rows[y].Field(sortKey)) < 0;
    });
    std::vector<PlaylistEntry> sorted;
    sorted.reserve(rows.size());
    // Rows may be moved out only now, since the comparisons above read them in place.
    for (std::size_t i : order)
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
    return order;
}

void Atszamoz(std::vector<PlaylistEntry>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].Number = NumberText(static_cast<long long>(i) + 1);
}

} // namespace kelvaton
