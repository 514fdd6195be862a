/*
 * Finds rows by a substring of their Songs text; Page Down is the same search started one row
 * further on.
 */
#include "playlist/PlaylistSearch.h"

#include <algorithm>

namespace kelvaton {

bool SongsContains(const PlaylistEntry& row, std::string_view needle) {
    const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    const std::string& hay = row.Songs;
    // Only the row's side is folded, so the needle must already be in lower case. The empty needle
    // needs its own test, as on an empty text the search returns end, which otherwise means not
    // found.
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                       [&](char h, char n) { return fold(h) == n; }) != hay.end() ||
           needle.empty();
}

std::optional<std::size_t> FindRow(const std::vector<PlaylistEntry>& rows, int selected,
                                   std::string_view text) {
    if (rows.empty())
        return std::nullopt;
    if (text.empty())
        return 0;
    for (auto i = static_cast<std::size_t>(std::max(selected, 0)); i < rows.size(); ++i)
        if (SongsContains(rows[i], text))
            return i;
    return std::nullopt;
}

int PageDownSelection(const std::vector<PlaylistEntry>& rows, int selected, std::string_view text) {
    // Past this test the next row exists, so it can serve as the result even when no row matches.
    if (rows.empty() || selected >= static_cast<int>(rows.size()) - 1)
        return selected;
    const int next = selected < 0 ? 0 : selected + 1;
    const auto found = FindRow(rows, next, text);
    return found ? static_cast<int>(*found) : next;
}

} // namespace kelvaton
