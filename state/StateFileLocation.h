// Where the state file's protection and its lock come from: the access list a
// new state file receives (and that repairs a file the process may not open),
// and the name of the cross-process lock derived from the state path.
#pragma once

#include "runtime/errors/ResultCode.h"
#include "runtime/security/SecurityDescription.h"
#include "runtime/strings/WideString.h"

namespace qor {

// Local system, administrators and users, each with all file rights,
// inherited by files and subdirectories, in that order; built.
ResultCode BuildStateFileSecurity(SecurityDescription& description) noexcept;

// The lock name of a state path: its long form, made absolute, with every
// backslash, colon, full stop and blank turned into an underscore. Letter case
// is kept. C:\Data\My App\state.dat gives C__Data_My_App_state_dat.
// An empty path gives an empty name.
ResultCode DeriveLockName(const WideChar* statePath, WideString& lockName) noexcept;

// The replacement step of DeriveLockName alone.
void ReplaceLockNameCharacters(WideString& name) noexcept;

// The lock's object name in the machine-wide namespace of named objects:
// "\BaseNamedObjects\Global\" followed by the lock name.
ResultCode LockObjectName(const WideString& lockName, WideString& objectName) noexcept;

}  // namespace qor
