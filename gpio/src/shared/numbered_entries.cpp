/*
 * Lists a directory's entries whose names are the prefix followed by digits, sorted by number.
 */
#include "shared/numbered_entries.hpp"

#include <algorithm>
#include <utility>

namespace gpio {

std::vector<std::string> numberedEntries(const std::filesystem::path& dir, const std::string& prefix) {
    // Numbers compared as digit strings: no name, however long, overflows.
    std::vector<std::pair<std::string, std::string>> found;  // number, path
    // Through ec, a missing or unreadable directory yields an empty list instead of throwing.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string file = entry.path().filename().string();
        // Skips the bare prefix and unrelated names, so at least one character follows the prefix.
        if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = file.substr(prefix.size());
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        if (!std::all_of(digits.begin(), digits.end(), isDigit)) continue;
        found.emplace_back(digits, entry.path().string());
    }
    // Shorter digit strings come first, and equal lengths compare as text: 9 before 10, 10 before
    // 11.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
    });
    std::vector<std::string> paths;
    for (auto& chip : found) paths.push_back(std::move(chip.second));
    return paths;
}

}  // namespace gpio
