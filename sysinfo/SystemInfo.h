// What the library asks of the system snapshot: which Windows version family
// the host runs. The record itself, filled at start-up, and its processor
// class are in runtime/native/SystemSnapshot.h.
#pragma once

#include "runtime/native/SystemSnapshot.h"

namespace qor {

// The predicates; each is false while the version is not known.
// XP client: on a 64-bit x64 system version 5.2 workstation (XP x64), else 5.1.
bool IsXpClient(const SystemInfoRecord& info) noexcept;
bool IsXpOrLater(const SystemInfoRecord& info) noexcept;
bool IsServer2003Family(const SystemInfoRecord& info) noexcept;
bool IsVistaOrLater(const SystemInfoRecord& info) noexcept;
inline bool IsXpClient() noexcept { return IsXpClient(GetSystemInfo()); }
inline bool IsXpOrLater() noexcept { return IsXpOrLater(GetSystemInfo()); }
inline bool IsServer2003Family() noexcept { return IsServer2003Family(GetSystemInfo()); }
inline bool IsVistaOrLater() noexcept { return IsVistaOrLater(GetSystemInfo()); }

}  // namespace qor
