// The parts of path handling that need no system call: path forms, root
// lengths and the drive map's lookups.
#include "runtime/paths/Paths.h"

#include <cstring>

namespace qor {
namespace {

constexpr WideChar kRedirector[] = u"\\Device\\LanmanRedirector";
constexpr std::size_t kRedirectorLength = 24;

bool StartsWith(const WideChar* text, std::size_t length, const WideChar* prefix, std::size_t prefixLength) {
    return length >= prefixLength && std::memcmp(text, prefix, prefixLength * sizeof(WideChar)) == 0;
}

// Position just past the backslash that follows `from`, or `length` when
// there is none.
std::size_t PastNextBackslash(const WideChar* text, std::size_t length, std::size_t from) {
    for (std::size_t i = from; i < length; ++i) {
        if (text[i] == u'\\') return i + 1;
    }
    return length;
}

}  // namespace

bool IsPathSeparator(WideChar c) noexcept { return c == u'\\' || c == u'/'; }

PathForm ClassifyPath(const WideChar* path) noexcept {
    const std::size_t length = TextLength(path);
    if (length > 4 && StartsWith(path, length, u"\\??\\", 4)) return PathForm::NtPath;
    if (length > 8 && StartsWith(path, length, u"\\Device\\", 8)) return PathForm::NtPath;
    if (length >= 2 && path[0] == u'\\' && path[1] == u'\\') return PathForm::UncOrLong;
    if (length >= 1 && IsPathSeparator(path[0]) && (length == 1 || !IsPathSeparator(path[1]))) return PathForm::Rooted;
    if (length >= 2 && path[1] == u':') return PathForm::Drive;
    return PathForm::Relative;
}

std::size_t PathRootLength(const WideChar* path, std::size_t length) noexcept {
    if (length >= 2 && path[1] == u':') return (length >= 3 && IsPathSeparator(path[2])) ? 3 : 2;
    if (length >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        std::size_t i = 2;
        while (i < length && !IsPathSeparator(path[i])) ++i;  // server
        if (i < length) ++i;
        while (i < length && !IsPathSeparator(path[i])) ++i;  // share
        return i;
    }
    if (length >= 1 && IsPathSeparator(path[0])) return 1;
    return 0;
}

void AddDeviceMapEntry(DeviceMap& map, WideChar letter, const WideChar* target, std::size_t length) noexcept {
    if (map.count >= 26) return;
    DeviceMapEntry& entry = map.entries[map.count++];
    entry.letter = letter;
    // A per-logon network drive points to \Device\LanmanRedirector\;Z:<logon>\server\share;
    // the logon part is dropped so that the target reads as the share.
    std::size_t cut = 0, resume = 0;
    if (length > 25 && StartsWith(target, length, kRedirector, kRedirectorLength) && target[25] == u';') {
        cut = 25;
        resume = PastNextBackslash(target, length, 25);
    }
    std::size_t written = 0;
    auto put = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && written < kDeviceTargetUnits - 1; ++i) entry.target[written++] = target[i];
    };
    if (cut != 0) {
        put(0, cut);
        put(resume, length);
        entry.targetLength = static_cast<std::uint32_t>(cut + (length - resume));
    } else {
        put(0, length);
        entry.targetLength = static_cast<std::uint32_t>(length);
    }
    entry.target[written] = 0;
}

void FinishDeviceMap(DeviceMap& map) noexcept {
    if (map.count > 1 && map.entries[0].letter != u'C') {
        for (std::uint32_t i = 1; i < map.count; ++i) {
            if (map.entries[i].letter == u'C') {
                DeviceMapEntry swap = map.entries[0];
                map.entries[0] = map.entries[i];
                map.entries[i] = swap;
                break;
            }
        }
    }
    map.built = true;
}

ResultCode UncToNtPath(const WideChar* path, std::size_t length, WideString& out) noexcept {
    if (length < 2 || path[0] != u'\\' || path[1] != u'\\') return rc::kInvalidParameter;
    constexpr WideChar kUncPrefix[] = u"\\??\\UNC\\";
    constexpr std::size_t kUncPrefixLength = 8;
    const std::size_t total = kUncPrefixLength + (length - 2);
    if (total > kMaxCountedPathUnits) return rc::kInvalidName;
    WideString built;
    ResultCode r = built.Assign(kUncPrefix, kUncPrefixLength);
    if (r < 0) return r;
    r = built.Append(path + 2, length - 2);
    if (r < 0) return r;
    return out.Assign(built.Text(), built.Length());
}

ResultCode ToDosPath(const DeviceMap& map, const WideChar* ntPath, std::size_t length, WideString& out) noexcept {
    if (!map.built) return rc::kNotPrepared;
    if (length == 0) {
        out.Assign(nullptr);
        return 0;
    }
    for (std::uint32_t i = 0; i < map.count; ++i) {
        const DeviceMapEntry& entry = map.entries[i];
        const std::size_t tl = entry.targetLength;
        if (tl == 0 || tl >= kDeviceTargetUnits) continue;  // cut targets cannot be compared
        if (tl < length && std::memcmp(ntPath, entry.target, tl * sizeof(WideChar)) == 0 && ntPath[tl] == u'\\') {
            const WideChar drive[2] = {entry.letter, u':'};
            ResultCode r = out.Assign(drive, 2);
            if (r < 0) return r;
            return out.Append(ntPath + tl, length - tl);
        }
    }
    if (length >= 25 && StartsWith(ntPath, length, kRedirector, kRedirectorLength) && ntPath[24] == u'\\') {
        ResultCode r = out.Assign(u"\\\\", 2);
        std::size_t rest = 25;
        if (ntPath[25] == u';') rest = PastNextBackslash(ntPath, length, 25);
        if (r < 0) return r;
        return out.Append(ntPath + rest, length - rest);
    }
    out.Assign(nullptr);
    return rc::kPathNotFound;
}

ResultCode DeviceToDrive(const DeviceMap& map, const WideChar* device, std::size_t length, WideString& out) noexcept {
    if (!map.built) return rc::kNotPrepared;
    for (std::uint32_t i = 0; i < map.count; ++i) {
        const DeviceMapEntry& entry = map.entries[i];
        if (entry.targetLength == length && length < kDeviceTargetUnits &&
            std::memcmp(device, entry.target, length * sizeof(WideChar)) == 0) {
            const WideChar drive[2] = {entry.letter, u':'};
            return out.Assign(drive, 2);
        }
    }
    return rc::kPathNotFound;
}

void TrimToDirectory(WideString& path) noexcept {
    const WideChar* p = path.Text();
    const std::size_t root = PathRootLength(p, path.Length());
    std::size_t n = path.Length();
    while (n > root && IsPathSeparator(p[n - 1])) --n;
    while (n > root && !IsPathSeparator(p[n - 1])) --n;
    while (n > root && IsPathSeparator(p[n - 1])) --n;
    path.Erase(n);
}

ResultCode GetModuleDirectory(const void* module, WideString& out) noexcept {
    ResultCode r = GetModulePath(module, out);
    if (r < 0) return r;
    TrimToDirectory(out);
    return r;
}

}  // namespace qor
