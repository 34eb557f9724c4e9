// The platform half of the registry layer: native key handles and the few
// calls the portable key logic is built on. Handles are opaque numbers;
// access masks are the system's (ignored where the store has none).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor::registry {

using KeyHandle = std::uintptr_t;

constexpr std::uint32_t kKeyRead = 0x20019;
constexpr std::uint32_t kKeyAllAccess = 0xF003F;
constexpr std::uint32_t kDeleteAccess = 0x10000;
constexpr std::uint32_t kWow64Key32 = 0x200;
constexpr std::uint32_t kWow64Key64 = 0x100;

// A root by its native name ("\REGISTRY\MACHINE..."): opened, or created
// when it does not open.
ResultCode OpenNamedRoot(const WideChar* name, std::uint32_t access, KeyHandle& out) noexcept;
ResultCode OpenCurrentUserRoot(std::uint32_t access, KeyHandle& out) noexcept;
// Where the machine's (or the current user's) keys live, for messages: the
// store's directory on Linux, the root's name on Windows.
ResultCode DescribeRoot(bool machine, WideString& out) noexcept;

// Relative to `base`; an empty path opens `base` again.
ResultCode OpenKey(KeyHandle base, const WideChar* path, std::size_t length, std::uint32_t access,
                   KeyHandle& out) noexcept;
// Creates (or opens) the last component; its parent must exist.
ResultCode CreateKey(KeyHandle base, const WideChar* path, std::size_t length, std::uint32_t access,
                     KeyHandle& out) noexcept;
void CloseKey(KeyHandle key) noexcept;
// Deletes the opened key, which must have no subkeys.
ResultCode DeleteKey(KeyHandle key) noexcept;
// The name of subkey `index`; rc::kEndOfData past the last.
ResultCode EnumerateSubkey(KeyHandle key, std::uint32_t index, WideString& name) noexcept;

// The value's type and data exactly as stored.
ResultCode QueryValue(KeyHandle key, const WideChar* name, std::size_t length, std::uint32_t& type,
                      ByteString& data) noexcept;
ResultCode SetValue(KeyHandle key, const WideChar* name, std::size_t length, std::uint32_t type, const void* data,
                    std::uint32_t size) noexcept;

}  // namespace qor::registry
