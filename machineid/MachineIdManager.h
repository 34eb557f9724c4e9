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

class MachineIdManager {
public:
    MachineIdManager(const MachineIdManager&) = delete;
    MachineIdManager& operator=(const MachineIdManager&) = delete;

    // Both parts. The second part is always handed out; on success the
    // first part has 32 characters, on failure it is left as it was.
    ResultCode GetMachineIdParts(WideString& firstPart, WideString& secondPart) noexcept;

    // The stores' names, derived on first use. Throw QorException when the
    // installation GUID cannot be formed.
    const WideString& InstallationGuid();
    const WideString& KeyPath();
    // Empty when the common application-data folder is not known.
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
