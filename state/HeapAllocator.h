// A standard allocator over the process heap for the state store's maps.
// Exhaustion throws QorException with rc::kOutOfMemory, like string growth
// does, so the store's operations can turn it into their result.
#pragma once

#include <cstddef>
#include <limits>

#include "runtime/errors/QorException.h"
#include "runtime/strings/ProcessHeap.h"

namespace qor {

template <typename T>
class HeapAllocator {
public:
    using value_type = T;
    // The tree of the row index asks for these and for rebind by name.
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    template <typename U>
    struct rebind {
        using other = HeapAllocator<U>;
    };

    HeapAllocator() noexcept = default;
    template <typename U>
    HeapAllocator(const HeapAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) ThrowResult(rc::kOutOfMemory);
        void* block = ProcessHeapAllocate(n * sizeof(T));
        if (block == nullptr) ThrowResult(rc::kOutOfMemory);
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) noexcept { ProcessHeapFree(block); }

    template <typename U>
    bool operator==(const HeapAllocator<U>&) const noexcept {
        return true;
    }
    template <typename U>
    bool operator!=(const HeapAllocator<U>&) const noexcept {
        return false;
    }
};

}  // namespace qor
