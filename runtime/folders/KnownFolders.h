// Known folders without the shell: the shell's folder values in the
// registry, completed from the user's profile directory and the environment,
// cached in a table that fills once and again on demand while an entry is
// empty.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/registry/RegKey.h"
#include "runtime/strings/WideString.h"
#include "runtime/sync/SpinLock.h"

namespace qor {

// The common (all users) application-data folder, the one folder resolved.
constexpr std::uint32_t kCommonAppDataFolder = 20;
constexpr std::uint32_t kKnownFolderCount = kCommonAppDataFolder + 1;
constexpr std::size_t kKnownFolderUnits = 260;
constexpr std::size_t kMaxKnownFolderLength = 258;  // a longer path is not stored

// Where the folder values are looked up: the user's root first, then the
// machine's. Zero (never a key) stands for the usual root, so that the
// process's table is all zeros until it fills and takes no room in the
// library's file (see CMakeLists.txt).
struct ShellFolderRoots {
    RegistryRoot user = 0;
    RegistryRoot machine = 0;
    RegistryRoot User() const noexcept { return user != 0 ? user : regroot::kCurrentUser; }
    RegistryRoot Machine() const noexcept { return machine != 0 ? machine : regroot::kLocalMachine; }
};

class KnownFolderTable {
public:
    explicit constexpr KnownFolderTable(ShellFolderRoots roots = {}) noexcept : roots_(roots) {}
    KnownFolderTable(const KnownFolderTable&) = delete;
    KnownFolderTable& operator=(const KnownFolderTable&) = delete;

    // An empty entry is filled first (its failure is returned); an entry
    // still empty then gives rc::kPathNotFound. Unknown ids: rc::kInvalidParameter.
    ResultCode Get(std::uint32_t id, WideString& out) noexcept;
    // Resolves the empty entries; lockHeld tells that the caller holds the
    // table's lock. A path too long to store gives rc::kInsufficientBuffer.
    ResultCode Fill(bool lockHeld) noexcept;
    SpinLock& FolderLock() noexcept { return folderLock_; }

private:
    bool Filled(std::uint32_t id) const noexcept { return filled_[id].load(std::memory_order_acquire); }

    WideChar entries_[kKnownFolderCount][kKnownFolderUnits] = {};
    // Set once an entry is complete: readers copy without the lock, so a
    // path is published only after it is written whole.
    std::atomic<bool> filled_[kKnownFolderCount] = {};
    SpinLock folderLock_{0};  // serialises fills on demand
    ShellFolderRoots roots_;
};

// The process's table, filled at library start-up.
KnownFolderTable& ProcessKnownFolders() noexcept;
ResultCode GetKnownFolder(std::uint32_t id, WideString& out) noexcept;
ResultCode FillShellFolders(bool lockHeld) noexcept;

// The folder value `valueName`: the shell's folder keys below `firstRoot`,
// then below `machineRoot`; "%USERPROFILE%" (exact case) becomes
// `profileDirectory` when that is known, then environment references are
// expanded. rc::kNotFound when no key holds a non-empty value.
ResultCode ResolveShellFolder(const WideChar* valueName, RegistryRoot firstRoot, const WideString& profileDirectory,
                              WideString& out, RegistryRoot machineRoot = regroot::kLocalMachine) noexcept;

// Whether the user's root opens for reading and "Software" opens below the
// machine's root.
bool UserRegistryAvailable(RegistryRoot userRoot = regroot::kCurrentUser,
                           RegistryRoot machineRoot = regroot::kLocalMachine) noexcept;

// The current user's profile directory.
ResultCode GetUserProfileDirectory(WideString& out, RegistryRoot machineRoot = regroot::kLocalMachine) noexcept;

// The current user's own data folder, for what cannot be kept machine-wide:
// Linux $XDG_STATE_HOME/qorrl, else ~/.local/state/qorrl (beside the user's
// registry store); Windows %LOCALAPPDATA%\Qor. It may not exist yet.
// rc::kPathNotFound when neither variable gives a folder.
ResultCode GetUserDataFolder(WideString& out) noexcept;

// `relative` after `directory` and one separator (added only when the
// directory does not end with one); a rooted `relative` or an empty
// directory gives `relative` alone, an empty `relative` the directory.
ResultCode JoinFolderPath(const WideChar* directory, const WideChar* relative, WideString& out) noexcept;

}  // namespace qor
