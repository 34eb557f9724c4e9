// The library's process-heap functions for this test program: the C
// allocator, as in the library, with every released block scanned first.
// Defining all three keeps the library's own versions out of the link.
#include <malloc.h>

#include <cstdlib>

#include "protocol/ReleasedBlockScan.h"
#include "runtime/strings/ProcessHeap.h"

namespace qor {

void* ProcessHeapAllocate(std::size_t bytes) noexcept { return std::malloc(bytes ? bytes : 1); }

bool ProcessHeapResizeInPlace(void*, std::size_t) noexcept { return false; }

void ProcessHeapFree(void* block) noexcept {
    if (block == nullptr) return;
    test::ScanReleasedBlock(block, malloc_usable_size(block));
    std::free(block);
}

}  // namespace qor
