// Native registry calls that the mingw headers do not declare, from their
// documented signatures. The library links ntdll directly.
#pragma once

#include <windows.h>

#include <winternl.h>

extern "C" {

NTSTATUS NTAPI ZwOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
NTSTATUS NTAPI ZwCreateKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes, ULONG titleIndex,
                           PUNICODE_STRING keyClass, ULONG createOptions, PULONG disposition);
NTSTATUS NTAPI ZwQueryValueKey(HANDLE key, PUNICODE_STRING valueName, ULONG infoClass, PVOID information, ULONG length,
                               PULONG resultLength);
NTSTATUS NTAPI ZwSetValueKey(HANDLE key, PUNICODE_STRING valueName, ULONG titleIndex, ULONG type, PVOID data,
                             ULONG size);
NTSTATUS NTAPI ZwEnumerateKey(HANDLE key, ULONG index, ULONG infoClass, PVOID information, ULONG length,
                              PULONG resultLength);
NTSTATUS NTAPI ZwDeleteKey(HANDLE key);
NTSTATUS NTAPI ZwClose(HANDLE handle);
NTSTATUS NTAPI RtlOpenCurrentUser(ACCESS_MASK access, PHANDLE key);

}  // extern "C"

namespace qor::native {

constexpr ULONG kKeyValuePartialInformation = 2;  // type, data length, data after a 12-byte header
constexpr ULONG kKeyNodeInformation = 1;          // 24-byte header, then the name
constexpr ULONG kRegOptionNonVolatile = 0;

}  // namespace qor::native
