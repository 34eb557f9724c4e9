#include "runtime/errors/ResultCode.h"

#include <cerrno>

namespace qor {
namespace {

struct ErrnoMapping {
    int error;
    std::uint32_t win32;
};

// Each errno maps to the Win32 error of the same meaning.
constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, 2},          // ERROR_FILE_NOT_FOUND
    {ENOTDIR, 3},         // ERROR_PATH_NOT_FOUND
    {ELOOP, 3},           // ERROR_PATH_NOT_FOUND
    {EBADF, 6},           // ERROR_INVALID_HANDLE
    {ENOTEMPTY, 4307},    // ERROR_NOT_EMPTY
    {EIO, 30},            // ERROR_READ_FAULT
    {ENOMEM, 14},         // ERROR_OUTOFMEMORY
    {EACCES, 5},          // ERROR_ACCESS_DENIED
    {EPERM, 5},           // ERROR_ACCESS_DENIED
    {EROFS, 5},           // ERROR_ACCESS_DENIED
    {EEXIST, 183},        // ERROR_ALREADY_EXISTS
    {EINVAL, 87},         // ERROR_INVALID_PARAMETER
    {ENAMETOOLONG, 206},  // ERROR_FILENAME_EXCED_RANGE
    {EISDIR, 5},          // ERROR_ACCESS_DENIED (a directory opened as a file)
    {EBUSY, 32},          // ERROR_SHARING_VIOLATION
    {ETXTBSY, 32},        // ERROR_SHARING_VIOLATION
    {EAGAIN, 33},         // ERROR_LOCK_VIOLATION
    {ENOSPC, 112},        // ERROR_DISK_FULL
    {EDQUOT, 112},        // ERROR_DISK_FULL
    {EFBIG, 223},         // ERROR_FILE_TOO_LARGE
    {ENOSYS, 1},          // ERROR_INVALID_FUNCTION
    {ENOTSUP, 50},        // ERROR_NOT_SUPPORTED
    {EOPNOTSUPP, 50},     // ERROR_NOT_SUPPORTED
    {ESPIPE, 131},        // ERROR_NEGATIVE_SEEK
    {EFAULT, 998},        // ERROR_NOACCESS
    {EINTR, 995},         // ERROR_OPERATION_ABORTED
    {ECANCELED, 995},     // ERROR_OPERATION_ABORTED
    {ECONNREFUSED, 10061},
    {ETIMEDOUT, 1460},  // ERROR_TIMEOUT
    {EMFILE, 4},        // ERROR_TOO_MANY_OPEN_FILES
    {ENFILE, 4},
    {E2BIG, 24},  // ERROR_BAD_LENGTH
};

struct StatusMapping {
    std::uint32_t status;
    std::uint32_t win32;
};

// The few native statuses the POSIX backend produces itself.
constexpr StatusMapping kStatusTable[] = {
    {0xC0000011u, 38},   // STATUS_END_OF_FILE -> ERROR_HANDLE_EOF
    {0xC000003Au, 3},    // STATUS_OBJECT_PATH_SYNTAX_BAD -> ERROR_PATH_NOT_FOUND
    {0xC0000034u, 2},    // STATUS_OBJECT_NAME_NOT_FOUND
    {0xC0000022u, 5},    // STATUS_ACCESS_DENIED
    {0xC000000Du, 87},   // STATUS_INVALID_PARAMETER
    {0xC0000017u, 8},    // STATUS_NO_MEMORY -> ERROR_NOT_ENOUGH_MEMORY
    {0xC0000008u, 6},    // STATUS_INVALID_HANDLE
    {0xC0000043u, 32},   // STATUS_SHARING_VIOLATION
    {0xC0000035u, 183},  // STATUS_OBJECT_NAME_COLLISION
    {0x40000000u, 183},  // STATUS_OBJECT_NAME_EXISTS
    {0xC0000100u, 203},  // STATUS_VARIABLE_NOT_FOUND -> ERROR_ENVVAR_NOT_FOUND
    {0xC0000002u, 1},    // STATUS_NOT_IMPLEMENTED -> ERROR_INVALID_FUNCTION
    {0xC00000BBu, 50},   // STATUS_NOT_SUPPORTED
    {0x00000102u, 258},  // STATUS_TIMEOUT -> WAIT_TIMEOUT
};

}  // namespace

std::uint32_t Win32ErrorFromErrno(int error) {
    if (error == 0) return 0;
    for (const auto& row : kErrnoTable) {
        if (row.error == error) return row.win32;
    }
    return 31;  // ERROR_GEN_FAILURE
}

ResultCode ResultFromErrno(int error) {
    if (error == 0) return 0;
    return ResultFromLastError(Win32ErrorFromErrno(error));
}

std::uint32_t NtStatusToWin32Error(std::uint32_t status) {
    for (const auto& row : kStatusTable) {
        if (row.status == status) return row.win32;
    }
    return 317;  // ERROR_MR_MID_NOT_FOUND, as the system answers for unknown statuses
}

}  // namespace qor
