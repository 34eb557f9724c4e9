// The user's profile directory on Linux is the home directory; the common
// data folder falls back to the library's own directory below /var/lib.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/folders/KnownFolders.h"
#include "runtime/folders/KnownFoldersPlatform.h"
#include "runtime/strings/TextEncoding.h"

namespace qor {

ResultCode GetUserProfileDirectory(WideString& out, RegistryRoot) noexcept {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == 0) {
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == 0) return rc::kPathNotFound;
    return BytesToWide(home, kToTerminator, TextEncoding::Utf8, out);
}

const WideChar* DefaultCommonDataFolder() noexcept { return u"/var/lib/qorrl"; }

ResultCode GetUserDataFolder(WideString& out) noexcept {
    ByteString folder;
    ResultCode r = 0;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        r = folder.Assign(state);
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return rc::kPathNotFound;
        r = folder.Assign(home);
        if (r < 0) return r;
        r = folder.Append("/.local/state");
    }
    if (r < 0) return r;
    r = folder.Append("/qorrl");
    if (r < 0) return r;
    return BytesToWide(folder.Text(), folder.Length(), TextEncoding::Utf8, out);
}

}  // namespace qor
