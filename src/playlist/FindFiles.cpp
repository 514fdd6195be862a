#include "playlist/FindFiles.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace kelvaton {

namespace {

char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

using FolderId = std::pair<dev_t, ino_t>;

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A folder's entries in the order a folder listing on the desktop the program came from gives
// them: by name, letters compared in upper case (so "_" follows the letters), other bytes by code.
// Linux file systems list a folder in hash order, which would scramble an album's tracks. Names
// that differ only in case fall back to their bytes, so the order is always the same.
bool NameBefore(const std::string& a, const std::string& b) {
    const auto before = [](char x, char y) {
        return static_cast<unsigned char>(Upper(x)) < static_cast<unsigned char>(Upper(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), before))
        return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), before))
        return false;
    return a < b;
}

void Search(const std::string& folder, const std::vector<std::string>& masks,
            std::vector<std::string>& result, std::set<FolderId>& ancestors) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    const FolderId id{st.st_dev, st.st_ino};
    if (!ancestors.insert(id).second)
        return; // a link back to a folder we are inside: searching it again would never end

    const std::string prefix = (!folder.empty() && folder.back() == '/') ? folder : folder + "/";
    std::vector<std::string> files;
    std::vector<std::string> subFolders;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (it->is_directory(typeError)) {
            if (name.empty() || name[0] != '.')
                subFolders.push_back(name);
        } else if (std::any_of(masks.begin(), masks.end(),
                               [&](const std::string& mask) { return MatchesMask(name, mask); })) {
            files.push_back(name);
        }
    }
    std::sort(files.begin(), files.end(), NameBefore);
    std::sort(subFolders.begin(), subFolders.end(), NameBefore);
    for (const std::string& file : files)
        result.push_back(prefix + file);
    for (const std::string& sub : subFolders)
        Search(prefix + sub, masks, result, ancestors);
    ancestors.erase(id);
}

} // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
    // Iterative matching with one back-track point for the last "*": linear in practice, and never
    // exponential on names with many repeats.
    std::size_t n = 0, m = 0;
    std::size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || (mask[m] != '*' && Fold(mask[m]) == Fold(name[n])))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

void FindFiles(const std::string& folder, const std::string& mask, std::vector<std::string>& result) {
    FindFiles(folder, std::vector<std::string>{mask}, result);
}

void FindFiles(const std::string& folder, const std::vector<std::string>& masks,
               std::vector<std::string>& result) {
    std::set<FolderId> ancestors;
    Search(folder, masks, result, ancestors);
}

} // namespace kelvaton
