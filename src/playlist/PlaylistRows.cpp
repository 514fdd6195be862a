/*
 * Removes and moves rows by first building an order, a list of old indexes in their new sequence,
 * and then applying it in one step. Marks turns the chosen indexes into flags, the operations
 * differ only in how they arrange the order, and Reorder moves the rows and derives the old-to-new
 * map from it.
 */
#include "playlist/PlaylistRows.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace kelvaton {
namespace {

// Puts the rows into the order given (order[j] is the row that stands at j afterwards; rows not in
// it are dropped) and returns where each row went.
std::vector<int> Reorder(std::vector<PlaylistEntry>& rows, const std::vector<int>& order) {
    // Rows that the order leaves out keep this -1, which is how a removal shows in the result.
    std::vector<int> to(rows.size(), -1);
    std::vector<PlaylistEntry> out;
    out.reserve(order.size());
    for (std::size_t j = 0; j < order.size(); ++j) {
        const auto from = static_cast<std::size_t>(order[j]);
        to[from] = static_cast<int>(j);
        // The row is moved from, so an order may name each index at most once.
        out.push_back(std::move(rows[from]));
    }
    rows = std::move(out);
    return to;
}

std::vector<bool> Marks(const std::vector<int>& chosen, std::size_t count) {
    std::vector<bool> marked(count, false);
    for (int row : chosen)
        if (row >= 0 && static_cast<std::size_t>(row) < count)
            marked[static_cast<std::size_t>(row)] = true;
    return marked;
}

} // namespace

std::vector<int> ChosenRows(std::vector<int> rows, int count) {
    std::erase_if(rows, [count](int row) { return row < 0 || row >= count; });
    std::sort(rows.begin(), rows.end());
    // std::unique drops only neighbouring repeats, hence the sort before it.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

std::vector<int> RemoveRows(std::vector<PlaylistEntry>& rows, const std::vector<int>& chosen) {
    const std::vector<bool> removed = Marks(chosen, rows.size());
    std::vector<int> order;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!removed[i])
            order.push_back(static_cast<int>(i));
    return Reorder(rows, order);
}

std::vector<int> MoveRows(std::vector<PlaylistEntry>& rows, const std::vector<int>& chosen, int before) {
    const std::vector<bool> moving = Marks(chosen, rows.size());
    const int count = static_cast<int>(rows.size());
    before = std::clamp(before, 0, count);
    std::vector<int> order;
    // Runs one step past the last row so that before == count is reached and the chosen rows can
    // go to the end. With 5 rows, chosen 1 and 3 and before 3, the order becomes 0, 2, 1, 3, 4.
    for (int i = 0; i <= count; ++i) {
        if (i == before)
            for (int j = 0; j < count; ++j)
                if (moving[static_cast<std::size_t>(j)])
                    order.push_back(j);
        if (i < count && !moving[static_cast<std::size_t>(i)])
            order.push_back(i);
    }
    return Reorder(rows, order);
}

// Only the sign of step matters; 0 leaves the order as it is.
std::vector<int> ShiftRows(std::vector<PlaylistEntry>& rows, const std::vector<int>& chosen, int step) {
    const std::vector<bool> marked = Marks(chosen, rows.size());
    const auto isChosen = [&marked](int row) { return marked[static_cast<std::size_t>(row)]; };
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    const int n = static_cast<int>(order.size());
    const auto at = [&order](int j) -> int& { return order[static_cast<std::size_t>(j)]; };
    if (step < 0) {
        // The scan must run away from the edge the rows move towards. With rows 1 and 2 of four
        // chosen, j = 1 gives 1, 0, 2, 3 and j = 2 gives 1, 2, 0, 3; the opposite direction would
        // leave row 2 behind and split the block.
        for (int j = 1; j < n; ++j)
            if (isChosen(at(j)) && !isChosen(at(j - 1)))
                std::swap(at(j), at(j - 1));
    } else if (step > 0) {
        for (int j = n - 2; j >= 0; --j)
            if (isChosen(at(j)) && !isChosen(at(j + 1)))
                std::swap(at(j), at(j + 1));
    }
    return Reorder(rows, order);
}

// Counts the rows before index that stay. With to {0, -1, -1, 1} and index 2 only row 0 counts,
// giving 1, the new place of old row 3.
int IndexAfterRemoval(const std::vector<int>& to, int index) {
    const int end = std::min(std::max(index, 0), static_cast<int>(to.size()));
    return static_cast<int>(std::count_if(to.begin(), to.begin() + end, [](int t) { return t >= 0; }));
}

} // namespace kelvaton
