#include "runtime/sync/Clock.h"

#include "runtime/native/NativeEntryPoints_win.h"
#include "runtime/native/NativeSync_win.h"

namespace qor {
namespace {
// The system time in the shared user data page mapped into every process:
// low part, high part, and a second copy of the high part that the system
// writes first, so equal high parts mean a consistent reading.
volatile const ULONG* const kTimeLow = reinterpret_cast<volatile const ULONG*>(0x7FFE0014);
volatile const LONG* const kTimeHigh1 = reinterpret_cast<volatile const LONG*>(0x7FFE0018);
volatile const LONG* const kTimeHigh2 = reinterpret_cast<volatile const LONG*>(0x7FFE001C);

// The shared page advances only with the system's timer tick (often 15.6 ms),
// so two UI actions recorded within one tick would share their EPOCH; the
// precise clock is used wherever the system has it.
std::uint64_t ReadSharedPageTime() noexcept {
    for (;;) {
        const LONG high = *kTimeHigh1;
        const ULONG low = *kTimeLow;
        if (high == *kTimeHigh2) return (static_cast<std::uint64_t>(static_cast<ULONG>(high)) << 32) | low;
    }
}

}  // namespace

std::uint64_t GetSystemTimeNow() noexcept {
    const auto precise = Kernel32Entries().GetSystemTimePreciseAsFileTime;
    if (precise == nullptr) return ReadSharedPageTime();
    FILETIME now;
    precise(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

ResultCode ConvertToLocalTime(std::uint64_t systemTime, std::uint64_t* localTime) noexcept {
    LARGE_INTEGER system;
    system.QuadPart = static_cast<LONGLONG>(systemTime);
    LARGE_INTEGER local;
    const NTSTATUS status = RtlSystemTimeToLocalTime(&system, &local);
    if (status < 0) return ResultFromNtStatus(static_cast<std::uint32_t>(status));
    *localTime = static_cast<std::uint64_t>(local.QuadPart);
    return 0;
}

}  // namespace qor
