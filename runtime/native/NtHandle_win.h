// One owner for a kernel handle that a native call opened: the handle is
// closed (NtClose) when the owner goes, on every way out of the function
// that opened it. Every runtime component that opens kernel objects uses it;
// the synchronisation holders close through CloseNtHandle too.
#pragma once

#include <windows.h>

#include <winternl.h>

#include <cstdint>

#include "runtime/base/ScopedGeneric.h"
#include "runtime/errors/ResultCode.h"

namespace qor {

inline ResultCode CloseNtHandle(HANDLE handle) noexcept {
    const NTSTATUS status = NtClose(handle);
    return status < 0 ? ResultFromNtStatus(static_cast<std::uint32_t>(status)) : 0;
}

struct NtHandleTraits {
    static HANDLE InvalidValue() noexcept { return nullptr; }
    static ResultCode Free(HANDLE handle) noexcept { return CloseNtHandle(handle); }
};
using ScopedNtHandle = ScopedGeneric<HANDLE, NtHandleTraits>;

}  // namespace qor
