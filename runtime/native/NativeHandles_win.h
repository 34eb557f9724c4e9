// Pseudo handles of the current process and thread, as the native calls take
// them.
#pragma once

#include <windows.h>

namespace qor::native {

inline HANDLE CurrentProcess() noexcept { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
inline HANDLE CurrentThread() noexcept { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

}  // namespace qor::native
