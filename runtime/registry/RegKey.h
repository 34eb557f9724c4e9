// Registry keys: open, create, read and write values below a predefined root
// or a parent key, in the default, 32-bit or 64-bit view.
//
// On Windows the keys are the system's, reached through the native key calls.
// On Linux they live in a small store of files of our own:
//
//   <machine root>/                 HKEY_LOCAL_MACHINE; $QORRL_REGISTRY_ROOT,
//                                   else /var/lib/qorrl/registry
//   <user root>/                    HKEY_CURRENT_USER; $XDG_STATE_HOME/qorrl/registry,
//                                   else ~/.local/state/qorrl/registry
//   <root>/SOFTWARE/Classes/        HKEY_CLASSES_ROOT (below the machine root)
//   <key>/<subkey>/                 one directory per key, named as first written;
//                                   names match without regard to letter case
//   <key>/=<value name>             one file per value ("=" alone: the default
//                                   value): 4 bytes type (little-endian), then data
//   <key>/.tmp-*                    a value being written; renamed over the value
//                                   file when complete, so a reader never sees
//                                   half a value
//
// Names are stored as UTF-8; "%", "/", control characters and a leading "." or
// "=" are written as %XX. Views are accepted and ignored there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// A predefined root value, or an open native key handle.
using RegistryRoot = std::uintptr_t;

namespace regroot {
constexpr RegistryRoot kClassesRoot = 0x80000000u;
constexpr RegistryRoot kCurrentUser = 0x80000001u;
constexpr RegistryRoot kLocalMachine = 0x80000002u;
constexpr RegistryRoot kUsers = 0x80000003u;
constexpr RegistryRoot kPerformanceData = 0x80000004u;
constexpr RegistryRoot kCurrentConfig = 0x80000005u;
constexpr RegistryRoot kDynData = 0x80000006u;
constexpr RegistryRoot kPerformanceText = 0x80000050u;
constexpr RegistryRoot kPerformanceNlsText = 0x80000060u;
}  // namespace regroot

namespace regtype {
constexpr std::uint32_t kNone = 0;
constexpr std::uint32_t kText = 1;            // REG_SZ
constexpr std::uint32_t kExpandText = 2;      // REG_EXPAND_SZ
constexpr std::uint32_t kBinary = 3;          // REG_BINARY
constexpr std::uint32_t kDword = 4;           // REG_DWORD
constexpr std::uint32_t kDwordBigEndian = 5;  // REG_DWORD_BIG_ENDIAN
constexpr std::uint32_t kMultiText = 7;       // REG_MULTI_SZ
constexpr std::uint32_t kQword = 11;          // REG_QWORD
}  // namespace regtype

enum class RegistryView : std::uint32_t { Default = 0, Registry32 = 1, Registry64 = 2 };

// True when the library runs on a 64-bit system (asked once, then cached).
bool IsWow64System() noexcept;

// Where the keys of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER live, for
// messages: the store's directory on Linux, the root's name on Windows.
// Other roots: rc::kInvalidParameter.
ResultCode DescribeRegistryRoot(RegistryRoot root, WideString& out) noexcept;

struct RegKeyOpenState;

class RegKey {
public:
    explicit RegKey(RegistryRoot root) noexcept;
    // A key whose paths are relative to `parent`, in the parent's view.
    explicit RegKey(RegKey& parent) noexcept;
    ~RegKey();
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Only before the key is opened; views other than the default only when
    // IsWow64System() holds.
    void SetView(RegistryView view) noexcept;
    RegistryView View() const noexcept { return view_; }

    // Paths and names are counted (kToTerminator: up to the first zero); a
    // null or empty name is the key's default value.
    // Opens for reading; every kind of "not found" gives rc::kNotFound.
    ResultCode Open(const WideChar* path, std::size_t length = kToTerminator) noexcept;
    // Creates or opens for writing (one level: the parent must exist).
    ResultCode Create(const WideChar* path, std::size_t length = kToTerminator) noexcept;
    // Opens, or creates the path with every missing component; a failed
    // creation removes what it created.
    ResultCode OpenOrCreate(const WideChar* path, std::size_t length = kToTerminator) noexcept;
    void Close() noexcept;

    // Exactly 4 bytes: REG_DWORD as is, REG_DWORD_BIG_ENDIAN swapped, other
    // types 0; another size gives rc::kWrongValueSize.
    ResultCode ReadUInt32(const WideChar* name, std::uint32_t& value, std::size_t length = kToTerminator) noexcept;
    // REG_SZ or REG_EXPAND_SZ (else rc::kWrongValueType), not expanded.
    ResultCode ReadText(const WideChar* name, WideString& out, std::size_t length = kToTerminator) noexcept;
    // The raw value as stored, after the terminator rules for text types.
    ResultCode ReadValue(const WideChar* name, std::size_t length, std::uint32_t& type, ByteString& data) noexcept;
    // REG_SZ with its terminating zero.
    ResultCode WriteText(const WideChar* name, const WideChar* text, std::size_t textLength = kToTerminator) noexcept;
    ResultCode WriteValue(const WideChar* name, std::uint32_t type, const void* data, std::uint32_t size) noexcept;
    // Deletes the subkey, with all its subkeys when a plain delete fails.
    ResultCode DeleteSubkey(const WideChar* name, std::size_t length = kToTerminator) noexcept;

    // The key's open native handle (the read one when both are open), 0 when
    // it is not open; usable as the root of another key while this one lives.
    RegistryRoot OpenHandle() const noexcept;

    // Closes the root handles this key opened (for keys in static storage).
    void ReleaseRootHandles() noexcept;

private:
    enum Kind : std::uint32_t { kRead = 1, kWrite = 2 };

    std::uint32_t ViewFlag() const noexcept;
    std::uint32_t Access(Kind kind) const noexcept;
    ResultCode EnsureState() noexcept;
    ResultCode ResolveHandle(Kind kind, std::uintptr_t& out) noexcept;
    ResultCode BaseHandle(Kind kind, std::uintptr_t& out) noexcept;
    ResultCode RootHandle(std::uintptr_t& out) noexcept;
    void StoreHandle(Kind kind, std::uintptr_t handle) noexcept;
    ResultCode OpenBelowBase(Kind kind, const WideChar* path, std::size_t length) noexcept;
    ResultCode CreatePath(const WideChar* path, std::size_t length) noexcept;

    RegKeyOpenState* state_ = nullptr;
    RegistryRoot root_;
    RegKey* parent_ = nullptr;
    RegistryView view_ = RegistryView::Default;
};

}  // namespace qor
