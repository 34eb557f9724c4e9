#include "runtime/strings/ProcessHeap.h"

#include <windows.h>

#include <winternl.h>

#include "runtime/native/NativeStrings_win.h"

namespace qor {
namespace {
constexpr ULONG kReallocInPlaceOnly = 0x10;  // HEAP_REALLOC_IN_PLACE_ONLY
}

void* ProcessHeapAllocate(std::size_t bytes) noexcept {
    return RtlAllocateHeap(GetProcessHeap(), 0, bytes ? bytes : 1);
}

bool ProcessHeapResizeInPlace(void* block, std::size_t bytes) noexcept {
    return block && RtlReAllocateHeap(GetProcessHeap(), kReallocInPlaceOnly, block, bytes) == block;
}

void ProcessHeapFree(void* block) noexcept {
    if (block) RtlFreeHeap(GetProcessHeap(), 0, block);
}

}  // namespace qor
