// Paths on POSIX systems: absolute paths stand in for NT paths; there are no
// drive maps and no short names.
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/paths/PathBytes_posix.h"
#include "runtime/paths/Paths.h"
#include "runtime/strings/ProcessHeap.h"
#include "runtime/strings/TextEncoding.h"

namespace qor {

ResultCode PathToBytes(const WideChar* text, std::size_t length, ByteString& out) noexcept {
    if (length == 0) {
        out.Assign(nullptr);
        return 0;
    }
    return WideToBytes(text, length, TextEncoding::Utf8, out);
}

ResultCode PathFromBytes(const char* bytes, std::size_t length, WideString& out) noexcept {
    if (length == 0) {
        out.Assign(nullptr);
        return 0;
    }
    return BytesToWide(bytes, length, TextEncoding::Utf8, out);
}

ResultCode SystemPathBytes(const WideChar* path, ByteString& out) noexcept {
    SystemPath system;
    ResultCode r = ToNtPath(path, system);
    if (r < 0) return r;
    return PathToBytes(system.Text(), system.Length(), out);
}

ResultCode ResultFromPathErrno(int error, const char* path) noexcept {
    if (error == ENOENT && path != nullptr) {
        const char* slash = std::strrchr(path, '/');
        if (slash != nullptr && slash != path) {
            ByteString parent;
            struct stat info;
            if (parent.Assign(path, static_cast<std::size_t>(slash - path)) >= 0 &&
                (stat(parent.Text(), &info) != 0 || !S_ISDIR(info.st_mode))) {
                return rc::kPathNotFound;
            }
        }
    }
    if (error == ENOTDIR) return rc::kPathNotFound;
    return ResultFromErrno(error);
}

ResultCode SystemPath::BufferTraits::Free(WideChar* buffer) noexcept {
    ProcessHeapFree(buffer);
    return 0;
}

ResultCode ToNtPath(const WideChar* path, SystemPath& out) noexcept {
    if (path == nullptr) return rc::kInvalidParameter;
    const std::size_t length = TextLength(path);
    if (length == 0) return rc::kPathNotFound;
    WideString directory;
    if (path[0] != u'/') {
        ResultCode r = QueryCurrentDirectory(directory);
        if (r < 0) return r;
        if (directory.Length() == 0 || directory.Text()[directory.Length() - 1] != u'/') {
            r = directory.AppendUnit(u'/');
            if (r < 0) return r;
        }
    }
    const std::size_t total = directory.Length() + length;
    auto* buffer = static_cast<WideChar*>(ProcessHeapAllocate((total + 1) * sizeof(WideChar)));
    if (buffer == nullptr) return rc::kOutOfMemory;
    if (directory.Length() != 0) std::memcpy(buffer, directory.Text(), directory.Length() * sizeof(WideChar));
    std::memcpy(buffer + directory.Length(), path, length * sizeof(WideChar));
    buffer[total] = 0;
    out.Adopt(buffer, total, total + 1);
    return 0;
}

ResultCode BuildDeviceMap(DeviceMap& map) noexcept {
    map.built = false;
    map.count = 0;
    return rc::kNotAvailable;
}

ResultCode QueryCurrentDirectory(WideString& out) noexcept {
    ByteString bytes;
    std::size_t capacity = 256;
    for (;;) {
        char* buffer = nullptr;
        ResultCode r = bytes.GetWritableBuffer(capacity, &buffer);
        if (r < 0) return r;
        if (getcwd(buffer, capacity + 1) != nullptr) break;
        if (errno != ERANGE) return ResultFromErrno(errno);
        capacity *= 2;
    }
    bytes.SetLength(kToTerminator);
    return PathFromBytes(bytes.Text(), bytes.Length(), out);
}

ResultCode GetModulePath(const void* module, WideString& out) noexcept {
    Dl_info info;
    if (module == nullptr || dladdr(module, &info) == 0) return rc::kInvalidParameter;
    // The main program's entry may carry the name it was started by; the
    // kernel knows its full path.
    if (info.dli_fname == nullptr || info.dli_fname[0] != '/') {
        char target[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", target, sizeof(target));
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof(target)) return rc::kSystemValueMissing;
        return PathFromBytes(target, static_cast<std::size_t>(n), out);
    }
    return PathFromBytes(info.dli_fname, std::strlen(info.dli_fname), out);
}

ResultCode GetFullPath(const WideChar* path, WideString& out) noexcept {
    if (path == nullptr || path[0] == 0) return rc::kInvalidParameter;
    WideString full;
    ResultCode r = 0;
    if (path[0] != u'/') {
        r = QueryCurrentDirectory(full);
        if (r < 0) return r;
        r = full.AppendUnit(u'/');
        if (r < 0) return r;
    }
    r = full.Append(path);
    if (r < 0) return r;
    // Fold "." and ".." and repeated slashes by the text alone, as the
    // Windows full-path rules do; symbolic links are not resolved.
    const WideChar* p = full.Text();
    const std::size_t length = full.Length();
    WideString result;
    std::size_t i = 0;
    while (i < length) {
        while (i < length && p[i] == u'/') ++i;
        const std::size_t start = i;
        while (i < length && p[i] != u'/') ++i;
        const std::size_t n = i - start;
        if (n == 0 || (n == 1 && p[start] == u'.')) continue;
        if (n == 2 && p[start] == u'.' && p[start + 1] == u'.') {
            std::size_t keep = result.Length();
            while (keep > 0 && result.Text()[keep - 1] != u'/') --keep;
            result.Erase(keep > 0 ? keep - 1 : 0);
            continue;
        }
        r = result.AppendUnit(u'/');
        if (r < 0) return r;
        r = result.Append(p + start, n);
        if (r < 0) return r;
    }
    if (result.Length() == 0)
        r = result.AppendUnit(u'/');
    else if (p[length - 1] == u'/')
        r = result.AppendUnit(u'/');
    if (r < 0) return r;
    out = static_cast<WideString&&>(result);
    return 0;
}

ResultCode GetProcessImagePath(std::uint32_t processId, WideChar* buffer, std::uint32_t capacity,
                               std::uint32_t* needed) noexcept {
    char link[32];
    std::snprintf(link, sizeof(link), "/proc/%u/exe", processId);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof(target));
    if (n < 0) return ResultFromErrno(errno);
    if (static_cast<std::size_t>(n) >= sizeof(target)) return rc::kSystemValueMissing;
    WideString text;
    ResultCode r = PathFromBytes(target, static_cast<std::size_t>(n), text);
    if (r < 0) return r;
    const std::size_t required = text.Length() + 1;
    if (capacity < required) {
        if (needed != nullptr) *needed = static_cast<std::uint32_t>(required);
        return rc::kInsufficientBuffer;
    }
    std::memcpy(buffer, text.Text(), required * sizeof(WideChar));
    if (needed != nullptr) *needed = static_cast<std::uint32_t>(required);
    return 0;
}

}  // namespace qor
