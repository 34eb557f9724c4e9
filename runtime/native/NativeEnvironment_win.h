// Native environment calls that the mingw headers do not declare, from their
// documented signatures.
#pragma once

#include <windows.h>

#include <winternl.h>

extern "C" {

NTSTATUS NTAPI RtlQueryEnvironmentVariable_U(PVOID environment, PUNICODE_STRING name, PUNICODE_STRING value);
NTSTATUS NTAPI RtlExpandEnvironmentStrings_U(PVOID environment, PUNICODE_STRING source, PUNICODE_STRING destination,
                                             PULONG returnedLength);

}  // extern "C"
