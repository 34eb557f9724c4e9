// The long form of a path whose components may be short (8.3) names, read
// from the directory listings of the file layer.
#pragma once

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

// Every component that looks like a short name and exists is replaced by the
// name the directory listing reports (Windows). POSIX systems have no short
// names: the path is returned unchanged. An empty path gives
// rc::kInvalidParameter.
ResultCode ToLongPath(const WideChar* path, WideString& out) noexcept;
// The short-name expansion behind ToLongPath, on any directory listing the
// file layer offers.
ResultCode ExpandShortNames(const WideChar* path, WideString& out) noexcept;

}  // namespace qor
