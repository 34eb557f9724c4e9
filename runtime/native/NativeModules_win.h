// Module calls that the mingw headers do not declare, from their documented
// signatures (the loading calls are in NativeLoader_win.h).
#pragma once

#include <windows.h>

#include <winternl.h>

extern "C" {
NTSTATUS NTAPI LdrUnloadDll(PVOID module);
}
