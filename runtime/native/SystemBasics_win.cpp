// The basic information block of the system (information class 0).
#include <windows.h>

#include <winternl.h>

#include <cstring>

#include "runtime/native/SystemBasics.h"

namespace qor {
namespace {

SystemBasics g_basics;

constexpr ULONG kSystemBasicInformation = 0;
// The block's layout: reserved, timer resolution, page size, three page
// counts, allocation granularity, two address bounds, the affinity mask,
// the processor count (one byte).
constexpr std::size_t kBasicInformationBytes = 24 + 4 + 3 * sizeof(ULONG_PTR) + 4;
constexpr std::size_t kPageSizeOffset = 8;
constexpr std::size_t kGranularityOffset = 24;
constexpr std::size_t kProcessorCountOffset = 28 + 3 * sizeof(ULONG_PTR);

}  // namespace

ResultCode ReadSystemBasics() noexcept {
    if (g_basics.pageSize != 0) return 0;
    alignas(8) unsigned char block[kBasicInformationBytes] = {};
    const NTSTATUS status = NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(kSystemBasicInformation),
                                                     block, sizeof(block), nullptr);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    SystemBasics basics;
    std::memcpy(&basics.pageSize, block + kPageSizeOffset, 4);
    std::memcpy(&basics.allocationGranularity, block + kGranularityOffset, 4);
    basics.processorCount = block[kProcessorCountOffset];
    g_basics = basics;
    return 0;
}

const SystemBasics& GetSystemBasics() noexcept { return g_basics; }

}  // namespace qor
