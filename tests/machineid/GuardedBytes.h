// Bytes that end exactly where an unreadable page begins: a read of even one
// byte past them faults on both targets, with or without a sanitizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qor::test {

class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<std::uint8_t>& bytes);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    // Null when the pages could not be set up.
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    void* pages_ = nullptr;
    std::size_t pagesSize_ = 0;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace qor::test
