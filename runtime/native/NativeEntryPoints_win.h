// The looked-up entry points of ntdll and kernel32. A pointer is null when
// the system does not export the name; every user tests it before the call.
#pragma once

#include <windows.h>

#include <winternl.h>

namespace qor {

struct NtdllEntryTable {
    void* module;  // ntdll, with a reference of its own
    NTSTATUS(NTAPI* RtlGetNativeSystemInformation)(ULONG infoClass, PVOID buffer, ULONG length, PULONG returned);
    NTSTATUS(NTAPI* ZwCreateMutant)
    (PHANDLE mutant, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, BOOLEAN initialOwner);
    VOID(NTAPI* RtlExitUserThread)(NTSTATUS status);
    NTSTATUS(NTAPI* CsrClientCallServer)(PVOID message, PVOID captureBuffer, ULONG apiNumber, ULONG dataLength);
    // Present only in Wine's ntdll, whose subsystem server needs no thread
    // registration and whose registration entry point is a stub that aborts.
    const char*(CDECL* wine_get_version)();
    // The security layer's integrity label and transacted opens (version 6
    // and later).
    NTSTATUS(NTAPI* RtlAddMandatoryAce)(PACL acl, ULONG revision, ULONG flags, ULONG policy, UCHAR aceType, PSID sid);
    HANDLE(NTAPI* RtlGetCurrentTransaction)();
    BOOLEAN(NTAPI* RtlSetCurrentTransaction)(HANDLE transaction);
    NTSTATUS(NTAPI* ZwOpenProcessToken)(HANDLE process, ACCESS_MASK access, PHANDLE token);
    NTSTATUS(NTAPI* ZwOpenKeyTransacted)
    (PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, HANDLE transaction);
    NTSTATUS(NTAPI* ZwCreateKeyTransacted)
    (PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG titleIndex, PUNICODE_STRING keyClass,
     ULONG createOptions, HANDLE transaction, PULONG disposition);
};

struct Kernel32EntryTable {
    void* module;  // kernel32 when the process has it loaded; never loaded by the library
    LONG(WINAPI* UnhandledExceptionFilter)(EXCEPTION_POINTERS* pointers);
    // Windows 8 and later: the system time at the clock's full resolution.
    VOID(WINAPI* GetSystemTimePreciseAsFileTime)(LPFILETIME time);
    // The debugger's output, for the trace that a host switches on.
    VOID(WINAPI* OutputDebugStringW)(LPCWSTR text);
};

// The process environment block of the current process, as bytes.
inline const unsigned char* CurrentPebBytes() noexcept {
#if defined(__i386__)
    const unsigned char* peb;
    asm("movl %%fs:0x30, %0" : "=r"(peb));
    return peb;
#else
    return reinterpret_cast<const unsigned char*>(NtCurrentTeb()->ProcessEnvironmentBlock);
#endif
}

// The thread environment block of the current thread, as bytes (its
// self pointer; read directly, as the header's helper trips the compiler's
// bounds check on the 32-bit target).
inline const unsigned char* CurrentTebBytes() noexcept {
#if defined(__i386__)
    const unsigned char* teb;
    asm("movl %%fs:0x18, %0" : "=r"(teb));
    return teb;
#else
    return reinterpret_cast<const unsigned char*>(NtCurrentTeb());
#endif
}

// The tables, looked up on first use.
const NtdllEntryTable& NtdllEntries() noexcept;
const Kernel32EntryTable& Kernel32Entries() noexcept;

}  // namespace qor
