// Native calls for handles, events, mutexes, threads and time that the mingw
// headers do not declare; each follows the call's documented signature.
#pragma once

#include <windows.h>

#include <winternl.h>

#include <cstdint>

#include "runtime/native/NativeHandles_win.h"

extern "C" {
NTSTATUS NTAPI ZwClose(HANDLE handle);
NTSTATUS NTAPI ZwWaitForSingleObject(HANDLE handle, BOOLEAN alertable, PLARGE_INTEGER timeout);
NTSTATUS NTAPI ZwWaitForMultipleObjects(ULONG count, const HANDLE* handles, ULONG waitType, BOOLEAN alertable,
                                        PLARGE_INTEGER timeout);
NTSTATUS NTAPI ZwOpenThread(PHANDLE thread, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, PCLIENT_ID client);
NTSTATUS NTAPI ZwCreateEvent(PHANDLE event, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG eventType,
                             BOOLEAN initialState);
NTSTATUS NTAPI ZwSetEvent(HANDLE event, PLONG previousState);
NTSTATUS NTAPI ZwResetEvent(HANDLE event, PLONG previousState);
NTSTATUS NTAPI ZwReleaseMutant(HANDLE mutant, PLONG previousCount);
NTSTATUS NTAPI ZwDelayExecution(BOOLEAN alertable, PLARGE_INTEGER interval);
NTSTATUS NTAPI ZwResumeThread(HANDLE thread, PULONG previousCount);
NTSTATUS NTAPI ZwTerminateThread(HANDLE thread, NTSTATUS exitStatus);
NTSTATUS NTAPI ZwTerminateProcess(HANDLE process, NTSTATUS exitStatus);
NTSTATUS NTAPI ZwQueryInformationThread(HANDLE thread, ULONG infoClass, PVOID buffer, ULONG length, PULONG returned);
NTSTATUS NTAPI RtlCreateUserThread(HANDLE process, PSECURITY_DESCRIPTOR descriptor, BOOLEAN suspended, ULONG zeroBits,
                                   SIZE_T stackReserve, SIZE_T stackCommit, NTSTATUS(NTAPI* start)(PVOID),
                                   PVOID parameter, PHANDLE thread, PCLIENT_ID client);
NTSTATUS NTAPI RtlSystemTimeToLocalTime(PLARGE_INTEGER systemTime, PLARGE_INTEGER localTime);
VOID NTAPI RtlRaiseException(PEXCEPTION_RECORD record);
NTSTATUS NTAPI LdrShutdownThread(VOID);
}

namespace qor::native {

// Object attributes as the synchronisation objects use them: 0x200 always,
// plus 0x80 (open the object if it exists) for a named one.
constexpr ULONG kObjectAttributeBase = 0x200;
constexpr ULONG kObjectAttributeOpenIf = 0x80;

// A time-out in milliseconds as a relative interval in 100-ns units.
inline LARGE_INTEGER RelativeInterval(std::uint32_t milliseconds) noexcept {
    LARGE_INTEGER interval;
    interval.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;
    return interval;
}

}  // namespace qor::native
