#include "runtime/streams/FileOperations.h"

#include <cstring>

#include "runtime/paths/Paths.h"

namespace qor {

void CloseFind(FindHandle& handle) noexcept { handle.native_.Reset(); }

ResultCode SplitFindPattern(const WideChar* pattern, bool colonEndsDirectory, FindPattern& parts) noexcept {
    const std::size_t length = TextLength(pattern);
    std::size_t split = length;
    while (split > 0 && !IsPathSeparator(pattern[split - 1]) && !(colonEndsDirectory && pattern[split - 1] == u':')) {
        --split;
    }
    parts.filePart = pattern + split;
    parts.fileLength = length - split;
    if (parts.fileLength == 0) return rc::kPathNotFound;
    if (parts.fileLength == 3 && std::memcmp(parts.filePart, u"*.*", 3 * sizeof(WideChar)) == 0) parts.fileLength = 1;
    return split == 0 ? parts.directory.Assign(u".") : parts.directory.Assign(pattern, split);
}

bool MatchesWildcard(const WideChar* pattern, std::size_t patternLength, const WideChar* name,
                     std::size_t nameLength) noexcept {
    // Greedy match with one back-track point: the last "*" seen.
    std::size_t p = 0, n = 0, starP = static_cast<std::size_t>(-1), starN = 0;
    while (n < nameLength) {
        if (p < patternLength && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < patternLength && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != static_cast<std::size_t>(-1)) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < patternLength && pattern[p] == u'*') ++p;
    return p == patternLength;
}

}  // namespace qor
