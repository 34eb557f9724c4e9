#include "runtime/streams/FileOperations.h"

#include "runtime/streams/FileStream.h"

namespace qor {

FindHandle::~FindHandle() { CloseFind(*this); }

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

std::size_t MappedView::Length() const noexcept {
    if (base_ == nullptr || size_ <= delta_) return 0;
    const std::size_t available = size_ - delta_;
    return length_ != 0 && length_ < available ? length_ : available;
}

}  // namespace qor
