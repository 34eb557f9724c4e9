// Where the machine identifier's data file lives: "Common Files" below the
// common application-data folder, written with a trailing separator so that
// the file name can be appended as it is.
#pragma once

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// The data directory below `commonFolder`; Windows: "<folder>\Common Files\",
// the place every sibling product uses; POSIX systems: "<folder>/Common Files/".
ResultCode DataDirectoryBelow(const WideString& commonFolder, WideString& directory) noexcept;

}  // namespace qor
