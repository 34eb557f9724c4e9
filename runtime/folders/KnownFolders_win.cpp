// The user's profile directory on Windows: the profile list entry of the
// token user's SID.
#include "runtime/environment/Environment.h"
#include "runtime/folders/KnownFolders.h"
#include "runtime/folders/KnownFoldersPlatform.h"
#include "runtime/security/SecurityDescription.h"

namespace qor {

ResultCode GetUserProfileDirectory(WideString& out, RegistryRoot machineRoot) noexcept {
    RegKey profiles(machineRoot);
    if (IsWow64System()) profiles.SetView(RegistryView::Registry64);
    ResultCode r = profiles.Open(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList");
    if (r < 0) return r;
    WideString sid;
    r = GetCurrentUserSidText(sid);
    if (r < 0) return r;
    RegKey user(profiles);
    r = user.Open(sid.Text(), sid.Length());
    if (r < 0) return r;
    return user.ReadText(u"ProfileImagePath", out);
}

const WideChar* DefaultCommonDataFolder() noexcept { return u""; }

ResultCode GetUserDataFolder(WideString& out) noexcept {
    WideString local;
    if (ReadEnvironmentVariable(u"LOCALAPPDATA", local) < 0 || local.IsEmpty()) return rc::kPathNotFound;
    return JoinFolderPath(local.Text(), u"Qor", out);
}

}  // namespace qor
