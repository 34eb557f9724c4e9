// Loader calls that the mingw headers do not declare, from their documented
// signatures.
#pragma once

#include <windows.h>

#include <winternl.h>

extern "C" {
NTSTATUS NTAPI LdrLoadDll(PWSTR searchPath, PULONG flags, PUNICODE_STRING name, PVOID* module);
NTSTATUS NTAPI LdrGetDllHandle(PWSTR searchPath, PULONG flags, PUNICODE_STRING name, PVOID* module);
NTSTATUS NTAPI LdrGetProcedureAddress(PVOID module, PANSI_STRING name, ULONG ordinal, PVOID* address);
NTSTATUS NTAPI LdrLockLoaderLock(ULONG flags, PULONG disposition, PULONG_PTR cookie);
NTSTATUS NTAPI LdrUnlockLoaderLock(ULONG flags, ULONG_PTR cookie);
}
