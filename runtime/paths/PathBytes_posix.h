// POSIX path texts: the library's UTF-16 paths become UTF-8 bytes at the
// system calls, and names the system reports come back the same way.
#pragma once

#include <cstddef>

#include "runtime/errors/ResultCode.h"
#include "runtime/strings/WideString.h"

namespace qor {

ResultCode PathToBytes(const WideChar* text, std::size_t length, ByteString& out) noexcept;
ResultCode PathFromBytes(const char* bytes, std::size_t length, WideString& out) noexcept;
// ToNtPath (absolute against the current directory), then UTF-8.
ResultCode SystemPathBytes(const WideChar* path, ByteString& out) noexcept;

// errno of a failed call on `path` to a result. ENOENT tells a missing file
// (rc::kFileNotFound) from a missing directory on the way to it
// (rc::kPathNotFound), as the Windows file layer does.
ResultCode ResultFromPathErrno(int error, const char* path) noexcept;

}  // namespace qor
