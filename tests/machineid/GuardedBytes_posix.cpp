#include "GuardedBytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace qor::test {

GuardedBytes::GuardedBytes(const std::vector<std::uint8_t>& bytes) : size_(bytes.size()) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t dataPages = (bytes.size() + page - 1) / page + 1;
    pagesSize_ = (dataPages + 1) * page;
    void* pages = mmap(nullptr, pagesSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return;
    pages_ = pages;
    auto* guard = static_cast<std::uint8_t*>(pages) + dataPages * page;
    if (mprotect(guard, page, PROT_NONE) != 0) return;
    auto* start = guard - bytes.size();
    if (!bytes.empty()) std::memcpy(start, bytes.data(), bytes.size());
    data_ = start;
}

GuardedBytes::~GuardedBytes() {
    if (pages_ != nullptr) munmap(pages_, pagesSize_);
}

}  // namespace qor::test
