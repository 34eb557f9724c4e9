#include "runtime/strings/ProcessHeap.h"

#include <cstdlib>

namespace qor {

void* ProcessHeapAllocate(std::size_t bytes) noexcept { return std::malloc(bytes ? bytes : 1); }

// The C allocator has no in-place resize; growth always moves.
bool ProcessHeapResizeInPlace(void*, std::size_t) noexcept { return false; }

void ProcessHeapFree(void* block) noexcept { std::free(block); }

}  // namespace qor
