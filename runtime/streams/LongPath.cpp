// The short-name expansion: each component that could be an 8.3 name is
// looked up in its directory's listing and replaced by the stored long name.
#include "runtime/streams/LongPath.h"

#include "runtime/paths/Paths.h"
#include "runtime/streams/FileOperations.h"

namespace qor {
namespace {

bool IsDotComponent(const WideChar* c, std::size_t n) {
    return (n == 1 && c[0] == u'.') || (n == 2 && c[0] == u'.' && c[1] == u'.');
}

// Could this component be an 8.3 name? At most 8 characters, or a "." at
// index 8 or lower with at most 3 characters after it.
bool LooksShort(const WideChar* c, std::size_t n) {
    if (n <= 8) return true;
    std::size_t dot = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (c[i] == u'.') dot = i;
    }
    return dot != n && dot <= 8 && n - dot - 1 <= 3;
}

}  // namespace

ResultCode ExpandShortNames(const WideChar* path, WideString& out) noexcept {
    if (path == nullptr || path[0] == 0) return rc::kInvalidParameter;
    const std::size_t length = TextLength(path);
    const std::size_t root = PathRootLength(path, length);
    WideString result;
    ResultCode r = result.Assign(path, root);
    if (r < 0) return r;
    WideString prefix;
    std::size_t i = root;
    while (i < length) {
        while (i < length && IsPathSeparator(path[i])) ++i;
        if (i >= length) break;
        const std::size_t start = i;
        while (i < length && !IsPathSeparator(path[i])) ++i;
        const WideChar* component = path + start;
        std::size_t componentLength = i - start;

        FindEntry entry;
        if (LooksShort(component, componentLength) && !IsDotComponent(component, componentLength)) {
            r = prefix.Assign(path, i);
            if (r < 0) return r;
            FindHandle handle;
            if (FindFirstEntry(prefix.Text(), entry, handle) >= 0) {
                component = entry.longName;
                componentLength = TextLength(entry.longName);
            }
            CloseFind(handle);
        }
        const std::size_t used = result.Length();
        const bool driveOnly = root == 2 && used == 2;
        if (used > 0 && !IsPathSeparator(result.Text()[used - 1]) && !driveOnly) {
            r = result.AppendUnit(u'\\');
            if (r < 0) return r;
        }
        r = result.Append(component, componentLength);
        if (r < 0) return r;
    }
    if (length > root && IsPathSeparator(path[length - 1]) && result.Length() > 0 &&
        !IsPathSeparator(result.Text()[result.Length() - 1])) {
        r = result.AppendUnit(u'\\');
        if (r < 0) return r;
    }
    out = static_cast<WideString&&>(result);
    return 0;
}

}  // namespace qor
