// The folder of this user's own where a state file's rollback record goes
// when the state file's folder cannot be written (see StateFileRollback.h).
#pragma once

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// An existing folder only this user's processes write in the usual setup:
// on Windows the local application-data folder (LOCALAPPDATA, else TEMP);
// elsewhere XDG_STATE_HOME, else HOME. The second is taken only when the
// first is not set; rc::kPathNotFound when there is none.
ResultCode FindUserRollbackFolder(WideString& folder) noexcept;

}  // namespace qor
