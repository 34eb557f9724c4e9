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

}  // namespace qor
