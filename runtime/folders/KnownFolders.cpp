#include "runtime/folders/KnownFolders.h"

#include <cstring>

#include "runtime/environment/Environment.h"
#include "runtime/folders/KnownFoldersPlatform.h"
#include "runtime/paths/Paths.h"

namespace qor {
namespace {

constexpr WideChar kUserShellFolders[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr WideChar kShellFolders[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// Where a system without a user registry (a service before any log-on)
// keeps the folder values.
constexpr WideChar kSystemValues[] = u"SYSTEM\\CurrentControlSet\\Services\\Qor\\SystemValues";
constexpr WideChar kProfileReference[] = u"%USERPROFILE%";

void UseRegistry64(RegKey& key) noexcept {
    if (IsWow64System()) key.SetView(RegistryView::Registry64);
}

ResultCode ReplaceProfileReferences(WideString& text, const WideString& profile) noexcept {
    constexpr std::size_t kReferenceLength = sizeof(kProfileReference) / sizeof(kProfileReference[0]) - 1;
    WideString result;
    const WideChar* p = text.Text();
    const std::size_t length = text.Length();
    for (std::size_t i = 0; i < length;) {
        ResultCode r = 0;
        if (i + kReferenceLength <= length && std::memcmp(p + i, kProfileReference, kReferenceLength * 2) == 0) {
            r = result.Append(profile);
            i += kReferenceLength;
        } else {
            r = result.AppendUnit(p[i++]);
        }
        if (r < 0) return r;
    }
    text = static_cast<WideString&&>(result);
    return 0;
}

// One pass of the resolution below `root`.
ResultCode ResolveBelow(RegistryRoot root, const WideChar* valueName, const WideChar* firstKey,
                        const WideChar* secondKey, const WideString& profile, WideString& path) noexcept {
    RegKey first(root);
    UseRegistry64(first);
    if (first.Open(firstKey) < 0) return 0;
    WideString value;
    if (first.ReadText(valueName, value) >= 0 && !value.IsEmpty()) {
        ResultCode r = profile.IsEmpty() ? 0 : ReplaceProfileReferences(value, profile);
        if (r < 0) return r;
        return ExpandEnvironmentText(value.Text(), path);
    }
    if (secondKey == nullptr) return 0;
    RegKey second(root);
    UseRegistry64(second);
    if (second.Open(secondKey) >= 0 && second.ReadText(valueName, value) >= 0) path = static_cast<WideString&&>(value);
    return 0;
}

}  // namespace

bool UserRegistryAvailable(RegistryRoot userRoot, RegistryRoot machineRoot) noexcept {
    RegKey user(userRoot);
    RegKey software(machineRoot);
    return user.Open(u"") >= 0 && software.Open(u"Software") >= 0;
}

ResultCode ResolveShellFolder(const WideChar* valueName, RegistryRoot firstRoot, const WideString& profileDirectory,
                              WideString& out, RegistryRoot machineRoot) noexcept {
    const bool userRegistry = UserRegistryAvailable(firstRoot, machineRoot);
    const WideChar* firstKey = userRegistry ? kUserShellFolders : kSystemValues;
    const WideChar* secondKey = userRegistry ? kShellFolders : nullptr;
    const RegistryRoot passes[2] = {firstRoot, machineRoot};
    WideString path;
    for (RegistryRoot root : passes) {
        ResultCode r = ResolveBelow(root, valueName, firstKey, secondKey, profileDirectory, path);
        if (r < 0) return r;
        if (!path.IsEmpty()) break;
    }
    if (path.IsEmpty()) return rc::kNotFound;
    out = static_cast<WideString&&>(path);
    return 0;
}

ResultCode KnownFolderTable::Get(std::uint32_t id, WideString& out) noexcept {
    if (id >= kKnownFolderCount) return rc::kInvalidParameter;
    if (!Filled(id)) {
        SpinLockGuard guard(folderLock_);
        ResultCode r = Fill(true);
        if (r < 0) return r;
    }
    if (!Filled(id)) return rc::kPathNotFound;
    return out.Assign(entries_[id]);
}

ResultCode KnownFolderTable::Fill(bool lockHeld) noexcept {
    SpinLockGuard guard;
    if (!lockHeld) guard.Acquire(folderLock_);
    if (Filled(kCommonAppDataFolder)) return 0;

    WideString profile;
    if (GetUserProfileDirectory(profile, roots_.Machine()) < 0) profile.Release();
    WideString path;
    if (ResolveShellFolder(u"Common AppData", roots_.User(), profile, path, roots_.Machine()) < 0 || path.IsEmpty()) {
        if (ReadEnvironmentVariable(u"ALLUSERSPROFILE", path) < 0) path.Release();
    }
    if (path.IsEmpty()) {
        ResultCode r = path.Assign(DefaultCommonDataFolder());
        if (r < 0) return r;
    }
    if (path.IsEmpty()) return 0;
    if (path.Length() > kMaxKnownFolderLength) return rc::kInsufficientBuffer;
    std::memcpy(entries_[kCommonAppDataFolder], path.Text(), (path.Length() + 1) * sizeof(WideChar));
    filled_[kCommonAppDataFolder].store(true, std::memory_order_release);
    return 0;
}

KnownFolderTable& ProcessKnownFolders() noexcept {
    static KnownFolderTable table;
    return table;
}

ResultCode GetKnownFolder(std::uint32_t id, WideString& out) noexcept { return ProcessKnownFolders().Get(id, out); }

ResultCode FillShellFolders(bool lockHeld) noexcept { return ProcessKnownFolders().Fill(lockHeld); }

ResultCode JoinFolderPath(const WideChar* directory, const WideChar* relative, WideString& out) noexcept {
    if (directory == nullptr) directory = u"";
    if (relative == nullptr) relative = u"";
    const std::size_t directoryLength = TextLength(directory);
    const std::size_t relativeLength = TextLength(relative);
    if (directoryLength == 0 || PathRootLength(relative, relativeLength) != 0) return out.Assign(relative);
    WideString joined;
    ResultCode r = joined.Assign(directory, directoryLength);
    if (r < 0) return r;
    if (relativeLength != 0) {
        const WideChar last = directory[directoryLength - 1];
        if (last != u'\\' && last != u'/') {
            r = joined.AppendUnit(u'\\');
            if (r < 0) return r;
        }
        r = joined.Append(relative, relativeLength);
        if (r < 0) return r;
    }
    out = static_cast<WideString&&>(joined);
    return r;
}

}  // namespace qor
