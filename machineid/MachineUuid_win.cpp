// Identifier fields from the kernel's UUID allocator, with the clock and the
// system random generator behind it for systems whose allocator answers
// without delivering a value.
#include <windows.h>

#include <ntsecapi.h>
#include <winternl.h>

#include "machineid/MachineUuidPlatform.h"
#include "runtime/native/NativeApi_win.h"

namespace {

constexpr std::uint32_t kStatusBufferOverflow = 0x80000005;
// 100-ns units from 1582-10-15 to 1601-01-01.
constexpr std::uint64_t kGregorianToWindows = 0x00146BF33E42C000ull;
// ERROR_GEN_FAILURE: the random generator refused.
constexpr std::uint32_t kErrorGenFailure = 31;

}  // namespace

namespace qor {

ResultCode QuerySystemUuidFields(UuidFields& fields) noexcept {
    ULARGE_INTEGER time{};
    ULONG range = 0;
    ULONG sequence = 0;
    UCHAR seed[6] = {};
    const LONG status = NtAllocateUuids(&time, &range, &sequence, seed);
    if (status < 0) {
        if (static_cast<std::uint32_t>(status) == kStatusBufferOverflow) return rc::kInsufficientBuffer;
        return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    }
    fields.time = time.QuadPart;
    fields.sequence = sequence;
    for (int i = 0; i < 6; ++i) fields.node[i] = seed[i];
    return 0;
}

ResultCode ReadUuidClock(std::uint64_t& time) noexcept {
    LARGE_INTEGER now{};
    const NTSTATUS status = NtQuerySystemTime(&now);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    time = static_cast<std::uint64_t>(now.QuadPart) + kGregorianToWindows;
    return 0;
}

ResultCode FillRandomBytes(void* buffer, std::size_t length) noexcept {
    if (!RtlGenRandom(buffer, static_cast<ULONG>(length))) return ResultFromLastError(kErrorGenFailure);
    return 0;
}

}  // namespace qor
