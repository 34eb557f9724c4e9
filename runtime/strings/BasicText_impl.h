// Out-of-line members of BasicText that need the heap and the checks.
#pragma once

#include "runtime/errors/AssertFailed.h"
#include "runtime/strings/ProcessHeap.h"

namespace qor {

template <typename Unit, std::size_t kSmallStep>
ResultCode BasicText<Unit, kSmallStep>::GetWritableBuffer(std::size_t n, Unit** buffer) noexcept {
    QOR_CHECK(n != 0 && buffer != nullptr);
    if (n != kToTerminator) {
        ResultCode r = SetLength(n);
        if (r < 0) return r;
    } else if (IsEmpty()) {
        ResultCode r = SetLength(0);
        if (r < 0) return r;
    }
    *buffer = begin_;
    return 0;
}

template <typename Unit, std::size_t kSmallStep>
void* BasicText<Unit, kSmallStep>::Allocate(std::size_t bytes) noexcept {
    return ProcessHeapAllocate(bytes);
}

template <typename Unit, std::size_t kSmallStep>
bool BasicText<Unit, kSmallStep>::ProcessHeapResize(Unit* block, std::size_t units) noexcept {
    return ProcessHeapResizeInPlace(block, units * sizeof(Unit));
}

template <typename Unit, std::size_t kSmallStep>
void BasicText<Unit, kSmallStep>::FreeStorage() noexcept {
    if (begin_ != nullptr && begin_ != inline_) ProcessHeapFree(begin_);
}

}  // namespace qor
