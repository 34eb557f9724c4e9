#include "machineid/MachineIdManager.h"

#include <new>

#include "machineid/InstallationGuid.h"
#include "machineid/MachineUuid.h"
#include "machineid/SmbiosReader.h"
#include "machineid/SmbiosTable.h"
#include "runtime/errors/QorException.h"
#include "runtime/format/Formatter.h"
#include "runtime/native/SystemSnapshot.h"
#include "runtime/registry/RegKey.h"
#include "runtime/sync/SpinLock.h"
#include "runtime/trace/Trace.h"

namespace qor {
namespace {

constexpr WideChar kDataValue[] = u"data";
constexpr WideChar kSiblingValue[] = u"MID";
constexpr unsigned kSiblingVersions[] = {10, 9, 8};

bool IsFullLength(const WideString& id) noexcept { return id.Length() == kFirstPartLength; }

// A key below HKLM in the 32-bit view, where the system has one.
void UseRegistry32(RegKey& key) noexcept {
    if (IsWow64System()) key.SetView(RegistryView::Registry32);
}

// The process's manager: the object word serialises its creation and every
// change of its reference count.
ProcessObjectWord g_managerWord;
MachineIdManager* g_manager = nullptr;

}  // namespace

const WideString& MachineIdManager::InstallationGuid() {
    if (installationGuid_.IsEmpty()) installationGuid_ = DeriveInstallationGuid();
    return installationGuid_;
}

const WideString& MachineIdManager::KeyPath() {
    if (keyPath_.IsEmpty()) {
        // The blank after the brace is part of the name the sibling products use.
        ThrowOnFailure(FormatWide(keyPath_, u"SOFTWARE\\Classes\\CLSID\\{%s} ", InstallationGuid().Text()));
    }
    return keyPath_;
}

void MachineIdManager::CacheFirstPart(const WideString& id) noexcept {
    if (IsFullLength(id) && firstPart_.Assign(id) < 0) firstPart_.Assign(nullptr);
}

std::uintptr_t MachineIdManager::StoreRoot() const noexcept {
    return scope_ == MachineIdScope::Machine ? regroot::kLocalMachine : regroot::kCurrentUser;
}

void MachineIdManager::NoteFailure(bool registry, ResultCode cause) noexcept {
    failureCause_ = cause;
    if (registry) {
        if (DescribeRegistryRoot(StoreRoot(), failurePath_) < 0) failurePath_.Release();
    } else if (failurePath_.Assign(DataDirectory()) < 0) {
        failurePath_.Release();
    }
}

ResultCode MachineIdManager::ReadOrCreateId(WideString& id) noexcept {
    ResultCode r = CatchResult([&] { return LoadIdFromRegistry(id); });
    if (r >= 0) return r;
    r = EnsureDataDirectory();
    if (r < 0) {
        NoteFailure(false, r);
        return r;
    }
    r = CatchResult([&] { return RecoverFromDataFileFirst(id); });
    if (r < 0 && failureCause_ == 0) NoteFailure(false, r);
    return r;
}

ResultCode MachineIdManager::GetMachineIdParts(WideString& firstPart, WideString& secondPart) noexcept {
    GetHardwarePart(secondPart);
    if (!firstPart_.IsEmpty()) return firstPart.Assign(firstPart_);

    failureCause_ = 0;
    failurePath_.Release();
    WideString id;
    ResultCode r = ReadOrCreateId(id);
    if (r < 0 && scope_ == MachineIdScope::Machine) {
        // Nothing to read and nowhere to keep a new identifier machine-wide:
        // the user's own stores hold one instead. An identifier created just
        // now and kept nowhere is not handed out.
        const ResultCode machineCause = failureCause_ < 0 ? failureCause_ : r;
        WideString machinePath;
        if (machinePath.Assign(failurePath_) < 0) machinePath.Release();
        firstPart_.Release();
        scope_ = MachineIdScope::User;
        failureCause_ = 0;
        r = ReadOrCreateId(id);
        // Neither answered: nothing is handed out later either, and a later
        // initialisation tries the machine's stores first again.
        if (r < 0) {
            firstPart_.Release();
            scope_ = MachineIdScope::Machine;
        }
        if (r >= 0) {
            WideString userStore;
            if (DescribeRegistryRoot(regroot::kCurrentUser, userStore) < 0) userStore.Release();
            QOR_TRACE(u"machine_id machine store unusable result=%s path=\"%s\": the identifier is this user's own "
                      u"store=\"%s\" data=\"%s\"",
                      TraceResult(machineCause).text, machinePath.Text(), userStore.Text(), DataDirectory().Text());
        }
    }
    if (r < 0) {
        if (failureCause_ == 0) failureCause_ = r;
        return rc::kMachineIdUnavailable;
    }
    const ResultCode assigned = firstPart.Assign(id);
    return assigned < 0 ? assigned : r;
}

void MachineIdManager::GetHardwarePart(WideString& part) noexcept {
    if (!IsHardwarePartKnown(secondPart_)) {
        const std::unique_ptr<SmbiosReader> reader = CreateSmbiosReader(GetSystemInfo());
        if (reader != nullptr) LoadHardwarePart(*reader, secondPart_);
        if (secondPart_.IsEmpty()) secondPart_.Assign(kNoHardwarePart);
    }
    if (part.Assign(secondPart_) < 0) part.Assign(kNoHardwarePart);
}

ResultCode MachineIdManager::LoadIdFromRegistry(WideString& id) {
    id.Assign(nullptr);
    RegKey key(StoreRoot());
    UseRegistry32(key);
    ResultCode r = key.OpenOrCreate(KeyPath().Text());
    if (r < 0) {
        NoteFailure(true, r);
        return r;
    }
    WideString stored;
    if (key.ReadText(kDataValue, stored) >= 0 && IsFullLength(stored)) {
        CacheFirstPart(stored);
        id = static_cast<WideString&&>(stored);
        return 0;
    }
    WideString fromFile;
    r = LoadIdFromDataFile(fromFile);
    if (r >= 0 && IsFullLength(fromFile)) {
        // The registry is repaired from the file; a failed write changes
        // nothing about the answer.
        key.WriteText(kDataValue, fromFile.Text(), fromFile.Length());
        id = static_cast<WideString&&>(fromFile);
        return r;
    }
    return CreateOrAdoptId(id);
}

ResultCode MachineIdManager::RecoverFromDataFileFirst(WideString& id) {
    ResultCode r = LoadIdFromDataFile(id);
    if (r >= 0 && IsFullLength(id)) return r;
    r = LoadIdFromRegistry(id);
    if (r < 0) return CreateOrAdoptId(id);
    if (IsFullLength(id)) SaveIdToDataFile(id);
    return r;
}

ResultCode MachineIdManager::CreateOrAdoptId(WideString& id) {
    id.Assign(nullptr);
    // A sibling's identifier of any other length than 32 counts as absent:
    // handed on unchanged it would not be a valid first part.
    for (const unsigned version : kSiblingVersions) {
        WideString path;
        ThrowOnFailure(FormatWide(path, u"SOFTWARE\\Qor\\Qor%u\\Trailwatch\\Prevalence", version));
        RegKey sibling(regroot::kLocalMachine);
        UseRegistry32(sibling);
        WideString value;
        if (sibling.Open(path.Text()) >= 0 && sibling.ReadText(kSiblingValue, value) >= 0 && IsFullLength(value)) {
            id = static_cast<WideString&&>(value);
            break;
        }
    }
    if (id.IsEmpty()) {
        std::uint8_t uuid[kUuidSize];
        ResultCode r = GenerateMachineUuid(uuid);
        if (r < 0) return r;
        WideString text;
        r = UuidToText(uuid, text);
        if (r < 0) return r;
        for (std::size_t i = 0; i < text.Length(); ++i) {
            if (text[i] != u'-') ThrowOnFailure(id.AppendUnit(text[i]));
        }
    }
    if (!IsFullLength(id)) return rc::kInvalidData;
    CacheFirstPart(id);
    const ResultCode inFile = SaveIdToDataFile(id);
    const ResultCode inRegistry = SaveIdToRegistry(id);
    // One store that keeps it is enough: the next start reads it there and
    // repairs the other. Only when neither keeps it has nothing been created.
    return inRegistry < 0 && inFile >= 0 ? 0 : inRegistry;
}

ResultCode MachineIdManager::SaveIdToRegistry(const WideString& id) {
    RegKey key(StoreRoot());
    UseRegistry32(key);
    ResultCode r = key.OpenOrCreate(KeyPath().Text());
    if (r >= 0) r = key.WriteText(kDataValue, id.Text(), id.Length());
    if (r < 0) NoteFailure(true, r);
    return r;
}

MachineIdHandle::MachineIdHandle() noexcept {
    if (!g_managerWord.BeginUse([] {})) return;
    if (g_manager == nullptr) g_manager = new (std::nothrow) MachineIdManager;
    if (g_manager != nullptr) {
        ++g_manager->references_;
        manager_ = g_manager;
    }
    g_managerWord.EndUse();
}

MachineIdHandle::~MachineIdHandle() {
    if (manager_ == nullptr || !g_managerWord.BeginUse([] {})) return;
    if (--g_manager->references_ == 0) {
        delete g_manager;
        g_manager = nullptr;
    }
    g_managerWord.EndUse();
}

}  // namespace qor
