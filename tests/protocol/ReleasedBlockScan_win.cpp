// The library's process-heap functions for this test program: the process
// heap, as in the library, with every released block scanned first. Defining
// all three keeps the library's own versions out of the link. Resizing in
// place is refused, so that every growth releases a block that is scanned.
#include <windows.h>

#include "protocol/ReleasedBlockScan.h"
#include "runtime/strings/ProcessHeap.h"

namespace qor {

void* ProcessHeapAllocate(std::size_t bytes) noexcept { return HeapAlloc(GetProcessHeap(), 0, bytes ? bytes : 1); }

bool ProcessHeapResizeInPlace(void*, std::size_t) noexcept { return false; }

void ProcessHeapFree(void* block) noexcept {
    if (block == nullptr) return;
    const SIZE_T size = HeapSize(GetProcessHeap(), 0, block);
    if (size != static_cast<SIZE_T>(-1)) test::ScanReleasedBlock(block, size);
    HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace qor
