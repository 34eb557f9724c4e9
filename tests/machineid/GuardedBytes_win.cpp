#include "GuardedBytes.h"

#include <windows.h>

#include <cstring>

namespace qor::test {

GuardedBytes::GuardedBytes(const std::vector<std::uint8_t>& bytes) : size_(bytes.size()) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    const std::size_t dataPages = (bytes.size() + page - 1) / page + 1;
    pagesSize_ = (dataPages + 1) * page;
    pages_ = VirtualAlloc(nullptr, pagesSize_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (pages_ == nullptr) return;
    auto* guard = static_cast<std::uint8_t*>(pages_) + dataPages * page;
    DWORD previous = 0;
    if (!VirtualProtect(guard, page, PAGE_NOACCESS, &previous)) return;
    auto* start = guard - bytes.size();
    if (!bytes.empty()) std::memcpy(start, bytes.data(), bytes.size());
    data_ = start;
}

GuardedBytes::~GuardedBytes() {
    if (pages_ != nullptr) VirtualFree(pages_, 0, MEM_RELEASE);
}

}  // namespace qor::test
