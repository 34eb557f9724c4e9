// Storage for the string types: the process's default heap.
#pragma once

#include <cstddef>

namespace qor {

// Returns null when the heap cannot supply the block.
void* ProcessHeapAllocate(std::size_t bytes) noexcept;
// Grows or shrinks the block without moving it; false when that is not possible
// (always false where the heap cannot resize in place).
bool ProcessHeapResizeInPlace(void* block, std::size_t bytes) noexcept;
void ProcessHeapFree(void* block) noexcept;

}  // namespace qor
