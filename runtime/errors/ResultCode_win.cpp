#include "runtime/errors/ResultCode.h"

#include <windows.h>

#include <winternl.h>

namespace qor {

std::uint32_t NtStatusToWin32Error(std::uint32_t status) { return RtlNtStatusToDosError(static_cast<LONG>(status)); }

}  // namespace qor
