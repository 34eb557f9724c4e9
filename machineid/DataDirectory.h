// Where the machine identifier's data file lives: "Common Files" below the
// common application-data folder (or below the user's own data folder when
// the machine's stores cannot be used), written with a trailing separator so
// that the file name can be appended as it is; and how what the library
// creates in the machine-wide folder is made readable by every user.
#pragma once

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

class SecurityDescription;

// The data directory below `commonFolder`; Windows: "<folder>\Common Files\",
// the place every sibling product uses; POSIX systems: "<folder>/Common Files/".
ResultCode DataDirectoryBelow(const WideString& commonFolder, WideString& directory) noexcept;

// Creates the machine-wide data directory (one level). POSIX systems: mode
// 0755 whatever the umask, so that every user can read the identifier and
// only its owner can change it. Windows: the folder's inherited access list.
ResultCode CreateSharedDataDirectory(const WideString& directory) noexcept;

// The security a machine-wide data file is created with: on POSIX systems
// `description` built for mode 0644 whatever the umask, and `use` pointing at
// it; on Windows `use` is null (the folder's inherited access list).
ResultCode SharedDataFileSecurity(SecurityDescription& description, const SecurityDescription*& use) noexcept;

}  // namespace qor
