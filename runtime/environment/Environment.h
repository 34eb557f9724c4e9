// The process environment: one variable's value, and environment references
// ("%NAME%") expanded in a text.
#pragma once

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// A missing variable or an empty value gives an empty `out` and the
// informational rc::kEnvironmentEmpty. The name must not be empty and holds
// at most 32766 characters.
ResultCode ReadEnvironmentVariable(const WideChar* name, WideString& out) noexcept;

// Replaces every "%NAME%" whose variable exists by its value; references to
// missing variables stay as written.
ResultCode ExpandEnvironmentText(const WideChar* text, WideString& out) noexcept;

}  // namespace qor
