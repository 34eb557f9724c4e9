// The one way the library opens its files on POSIX systems: never through a
// symbolic link in the last component, only a regular file, and without
// waiting in open() itself (a FIFO without a writer, a device).
#pragma once

#include <sys/types.h>

#include "runtime/errors/ResultCode.h"

namespace qor {

// Opens `path` with `flags` (O_CLOEXEC, O_NOFOLLOW and O_NONBLOCK are added;
// O_NONBLOCK stays, since it changes nothing for a regular file). O_TRUNC
// is applied only after that check, so a refused file is never changed.
// With O_CREAT, `mode` is the new file's mode (less the umask). Results: 0
// and the descriptor in `fd`; rc::kLinkRefused for a link (dangling or not);
// rc::kNotRegularFile for a directory, FIFO, socket or device; otherwise the
// error of open(). `created`, when given, tells whether this call made the file.
ResultCode OpenRegularFile(const char* path, int flags, mode_t mode, int* fd, bool* created = nullptr) noexcept;

// The result for an errno of open() with O_NOFOLLOW and O_NONBLOCK: ELOOP
// is a link, EISDIR, ENXIO and ENODEV a file of another kind.
ResultCode ResultFromOpenErrno(int error, const char* path) noexcept;

}  // namespace qor
