// Native text and heap calls that the mingw headers do not declare, from their
// documented signatures.
#pragma once

#include <windows.h>

#include <winternl.h>

extern "C" {
__declspec(dllimport) extern BOOLEAN NlsMbCodePageTag;     // ANSI code page is multi-byte
__declspec(dllimport) extern BOOLEAN NlsMbOemCodePageTag;  // OEM code page is multi-byte
NTSTATUS NTAPI RtlOemStringToUnicodeString(PUNICODE_STRING destination, PCOEM_STRING source, BOOLEAN allocate);
ULONG NTAPI RtlxAnsiStringToUnicodeSize(PCANSI_STRING source);
ULONG NTAPI RtlxOemStringToUnicodeSize(PCOEM_STRING source);
ULONG NTAPI RtlxUnicodeStringToAnsiSize(PCUNICODE_STRING source);
ULONG NTAPI RtlxUnicodeStringToOemSize(PCUNICODE_STRING source);

WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR source);
NTSTATUS NTAPI RtlUpcaseUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source, BOOLEAN allocate);

PVOID NTAPI RtlReAllocateHeap(PVOID heap, ULONG flags, PVOID address, SIZE_T size);
}
