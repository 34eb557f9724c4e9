// The machine identifier's manager: one per process, shared through
// reference-counted handles. It produces the identifier's two parts:
//
//   first part   32 characters created once per installation and kept in two
//                stores that repair each other: the "data" value of the key
//                HKLM\SOFTWARE\Classes\CLSID\{<installation GUID>} (the name
//                ends with a blank; 32-bit view) and the encrypted file
//                <common app data>\Common Files\<installation GUID>.dat.
//                Sibling products share both stores, and an identifier of
//                theirs (the value "MID" of the key
//                SOFTWARE\Qor\Qor<version>\Trailwatch\Prevalence, versions
//                10, 9 and 8) is adopted when neither store holds one.
//   second part  the hardware part from the SMBIOS system UUID (or "0").
//
// When no first part can be read or created in the machine's stores (an
// ordinary user on a machine whose stores it may not write), the manager
// uses the same two stores of the current user instead: the key below
// HKEY_CURRENT_USER and the data file below the user's own data folder. The
// identifier is then the user's, not the machine's.
//
// Every field is computed once and then served from memory for the life of
// the manager. Only the engine's initialisation asks, under the export lock,
// so the fields are never written by two threads at once.
#pragma once

#include <cstdint>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// The length of a valid first part.
constexpr std::size_t kFirstPartLength = 32;

// Whose stores hold the first part.
enum class MachineIdScope { Machine, User };

class MachineIdManager {
public:
    MachineIdManager(const MachineIdManager&) = delete;
    MachineIdManager& operator=(const MachineIdManager&) = delete;

    // Both parts. The second part is always handed out; on success the
    // first part has 32 characters, on failure it is left as it was and the
    // result is rc::kMachineIdUnavailable (FailurePath and FailureCause then
    // tell which store failed and how).
    ResultCode GetMachineIdParts(WideString& firstPart, WideString& secondPart) noexcept;

    // The stores in use: the machine's until they failed and the user's
    // answered instead.
    MachineIdScope Scope() const noexcept { return scope_; }
    // The store that failed last (a registry root's location or a data
    // directory) and its result.
    const WideString& FailurePath() const noexcept { return failurePath_; }
    ResultCode FailureCause() const noexcept { return failureCause_; }

    // The stores' names, derived on first use. Throw QorException when the
    // installation GUID cannot be formed.
    const WideString& InstallationGuid();
    const WideString& KeyPath();
    // The data directory of the stores in use; empty when their folder (the
    // common application-data folder, or the user's data folder) is not known.
    const WideString& DataDirectory() noexcept;
    // The data directory, the installation GUID and ".dat".
    WideString DataFilePath();

private:
    friend class MachineIdHandle;
    // Lets the tests reach the first-part cache, which no store can be made
    // to feed a wrong length to from outside.
    friend struct MachineIdManagerTestAccess;
    MachineIdManager() noexcept = default;
    ~MachineIdManager() = default;

    void GetHardwarePart(WideString& part) noexcept;
    // The registry root of the stores in use (a RegistryRoot).
    std::uintptr_t StoreRoot() const noexcept;
    // One attempt on the stores in use: read the first part, repair one
    // store from the other, or create it.
    ResultCode ReadOrCreateId(WideString& id) noexcept;
    // Notes the store that failed with `cause`: the registry root, or the
    // data directory.
    void NoteFailure(bool registry, ResultCode cause) noexcept;
    ResultCode LoadIdFromRegistry(WideString& id);
    ResultCode RecoverFromDataFileFirst(WideString& id);
    ResultCode CreateOrAdoptId(WideString& id);
    ResultCode SaveIdToRegistry(const WideString& id);
    ResultCode EnsureDataDirectory() noexcept;
    ResultCode SaveIdToDataFile(const WideString& id);
    ResultCode LoadIdFromDataFile(WideString& id);
    // Keeps a first part of exactly 32 characters; any other is not kept.
    void CacheFirstPart(const WideString& id) noexcept;

    WideString installationGuid_;
    WideString keyPath_;
    WideString dataDirectory_;
    bool dataDirectoryAsked_ = false;
    WideString userDataDirectory_;
    MachineIdScope scope_ = MachineIdScope::Machine;
    WideString failurePath_;
    ResultCode failureCause_ = 0;
    WideString firstPart_;
    WideString secondPart_;
    std::uint32_t references_ = 0;
};

// A reference to the process's manager, which the first handle creates and
// the last one destroys.
class MachineIdHandle {
public:
    // Takes a reference; Get() is null when memory ran out.
    MachineIdHandle() noexcept;
    ~MachineIdHandle();
    MachineIdHandle(const MachineIdHandle&) = delete;
    MachineIdHandle& operator=(const MachineIdHandle&) = delete;

    MachineIdManager* Get() const noexcept { return manager_; }
    MachineIdManager* operator->() const noexcept { return manager_; }

private:
    MachineIdManager* manager_ = nullptr;
};

}  // namespace qor
