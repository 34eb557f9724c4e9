// Registry keys on Linux: a store of directories (keys) and files (values)
// below two root directories; RegKey.h describes the layout.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/base/ScopedGeneric.h"
#include "runtime/registry/RegistryBackend.h"
#include "runtime/streams/RegularFile_posix.h"
#include "runtime/strings/Compare.h"
#include "runtime/strings/TextEncoding.h"

namespace qor::registry {
namespace {

// A handle is the key's directory. Keys below the machine root are shared by
// every user of the machine: what the library creates there gets its modes
// set explicitly, so that they do not depend on the creating process's umask.
struct StoreKey {
    ByteString directory;
    bool machineWide = false;
};

// Readable by all, writable by the owner.
constexpr mode_t kSharedDirectoryMode = 0755;
constexpr mode_t kSharedFileMode = 0644;

StoreKey* AsKey(KeyHandle key) { return reinterpret_cast<StoreKey*>(key); }

struct ListingTraits {
    static DIR* InvalidValue() noexcept { return nullptr; }
    static ResultCode Free(DIR* listing) noexcept {
        closedir(listing);
        return 0;
    }
};
using ScopedListing = ScopedGeneric<DIR*, ListingTraits>;

struct DescriptorTraits {
    static int InvalidValue() noexcept { return -1; }
    static ResultCode Free(int fd) noexcept {
        close(fd);
        return 0;
    }
};
using ScopedDescriptor = ScopedGeneric<int, DescriptorTraits>;

constexpr char kValuePrefix = '=';
constexpr std::size_t kMaxKeyNameUnits = 255;  // as the system registry allows

bool NeedsEscape(unsigned char c, bool first) {
    return c < 0x20 || c == 0x7F || c == '%' || c == '/' || (first && (c == '.' || c == kValuePrefix));
}

// A name as a file name: UTF-8 with the unsafe bytes as %XX.
ResultCode EscapeName(const WideChar* name, std::size_t length, ByteString& out) {
    ByteString utf8;
    ResultCode r = WideToBytes(name, length, TextEncoding::Utf8, utf8);
    if (r < 0) return r;
    out.Release();
    static const char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < utf8.Length(); ++i) {
        const auto c = static_cast<unsigned char>(utf8.Text()[i]);
        if (NeedsEscape(c, i == 0)) {
            const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
            r = out.Append(escaped, 3);
        } else {
            r = out.AppendUnit(static_cast<char>(c));
        }
        if (r < 0) return r;
    }
    return 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

ResultCode UnescapeName(const char* file, WideString& out) {
    ByteString utf8;
    for (std::size_t i = 0; file[i] != 0; ++i) {
        ResultCode r = 0;
        if (file[i] == '%' && HexValue(file[i + 1]) >= 0 && HexValue(file[i + 2]) >= 0) {
            r = utf8.AppendUnit(static_cast<char>(HexValue(file[i + 1]) * 16 + HexValue(file[i + 2])));
            i += 2;
        } else {
            r = utf8.AppendUnit(file[i]);
        }
        if (r < 0) return r;
    }
    if (utf8.IsEmpty()) {
        out.Release();
        return 0;
    }
    return BytesToWide(utf8.Text(), utf8.Length(), TextEncoding::Utf8, out);
}

ResultCode JoinPath(const ByteString& directory, const char* name, std::size_t length, ByteString& out) {
    ResultCode r = out.Assign(directory);
    if (r < 0) return r;
    r = out.AppendUnit('/');
    if (r < 0) return r;
    return out.Append(name, length);
}

// Finds the entry of `directory` whose name (after the prefix for values)
// matches `name` without regard to letter case. rc::kFileNotFound when none.
ResultCode FindEntry(const ByteString& directory, const WideChar* name, std::size_t length, bool value,
                     ByteString& found) {
    const ScopedListing listing(opendir(directory.Text()));
    if (!listing.IsValid()) return ResultFromErrno(errno);
    WideString entryName;
    while (dirent* entry = readdir(listing.Get())) {
        const char* file = entry->d_name;
        if (value != (file[0] == kValuePrefix)) continue;
        if (!value && file[0] == '.') continue;
        if (UnescapeName(file + (value ? 1 : 0), entryName) < 0) continue;
        if (CompareNoCase(entryName.Text(), entryName.Length(), name, length) == 0) return found.Assign(file);
    }
    return rc::kFileNotFound;
}

// A key below a root is a directory of its own, never a link to one: a
// link planted in the store would lead its reads and writes elsewhere.
ResultCode CheckKeyDirectory(const ByteString& directory) {
    struct stat info;
    if (lstat(directory.Text(), &info) != 0) return errno == ENOENT ? 0 : ResultFromErrno(errno);
    if (S_ISLNK(info.st_mode)) return rc::kLinkRefused;
    return S_ISDIR(info.st_mode) ? 0 : rc::kNotRegularFile;
}

ResultCode NewHandle(const ByteString& directory, bool machineWide, KeyHandle& out) {
    auto* key = new (std::nothrow) StoreKey;
    if (key == nullptr) return rc::kOutOfMemory;
    key->machineWide = machineWide;
    ResultCode r = key->directory.Assign(directory);
    if (r < 0) {
        delete key;
        return r;
    }
    out = reinterpret_cast<KeyHandle>(key);
    return 0;
}

// One directory; one that this call made below the machine root gets the
// shared mode whatever the umask (the directory itself is changed, never a
// link put in its place).
ResultCode MakeDirectory(const char* path, bool machineWide) {
    if (mkdir(path, kSharedDirectoryMode) != 0) return errno == EEXIST ? 0 : ResultFromErrno(errno);
    if (!machineWide) return 0;
    const ScopedDescriptor fd(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsValid() || fchmod(fd.Get(), kSharedDirectoryMode) != 0) return ResultFromErrno(errno);
    return 0;
}

ResultCode MakeDirectories(const ByteString& path, bool machineWide) {
    ByteString prefix;
    for (std::size_t i = 1; i <= path.Length(); ++i) {
        if (i != path.Length() && path.Text()[i] != '/') continue;
        ResultCode r = prefix.Assign(path.Text(), i);
        if (r < 0) return r;
        r = MakeDirectory(prefix.Text(), machineWide);
        if (r < 0) return r;
    }
    return 0;
}

// Walks the components of `path` below `base`; with `create`, the last one
// is made when it is missing.
ResultCode Walk(KeyHandle base, const WideChar* path, std::size_t length, bool create, KeyHandle& out) {
    ByteString directory;
    ResultCode r = directory.Assign(AsKey(base)->directory);
    if (r < 0) return r;
    const bool machineWide = AsKey(base)->machineWide;
    // A root's directories are made by the first key created below it.
    if (create) {
        r = MakeDirectories(directory, machineWide);
        if (r < 0) return r;
    }
    std::size_t start = 0;
    while (start < length) {
        std::size_t end = start;
        while (end < length && path[end] != u'\\') ++end;
        const bool last = end == length;
        const std::size_t units = end - start;
        if (units == 0 || units > kMaxKeyNameUnits) return rc::kPathNotFound;
        ByteString entry;
        r = FindEntry(directory, path + start, units, false, entry);
        if (r == rc::kFileNotFound && create && last) {
            r = EscapeName(path + start, units, entry);
            if (r < 0) return r;
            ByteString made;
            r = JoinPath(directory, entry.Text(), entry.Length(), made);
            if (r < 0) return r;
            r = MakeDirectory(made.Text(), machineWide);
            if (r < 0) return r;
            // A process that made the same key in another letter case first wins.
            r = FindEntry(directory, path + start, units, false, entry);
        }
        if (r == rc::kFileNotFound && !last) r = rc::kPathNotFound;
        if (r < 0) return r;
        ByteString next;
        r = JoinPath(directory, entry.Text(), entry.Length(), next);
        if (r < 0) return r;
        r = CheckKeyDirectory(next);
        if (r < 0) return r;
        directory = static_cast<ByteString&&>(next);
        start = end + 1;
    }
    return NewHandle(directory, machineWide, out);
}

ResultCode RootDirectory(const char* variable, const char* fallback, ByteString& out) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return out.Assign(value);
    return out.Assign(fallback);
}

// Moves `directory` down the components of `path`: each as stored, or as
// named when it does not exist yet.
ResultCode DescendByName(ByteString& directory, const WideChar* path, std::size_t length) {
    for (std::size_t start = 0; start < length;) {
        std::size_t end = start;
        while (end < length && path[end] != u'\\') ++end;
        ByteString entry;
        ResultCode r = FindEntry(directory, path + start, end - start, false, entry);
        if (r == rc::kFileNotFound || r == rc::kPathNotFound) r = EscapeName(path + start, end - start, entry);
        if (r < 0) return r;
        ByteString next;
        r = JoinPath(directory, entry.Text(), entry.Length(), next);
        if (r < 0) return r;
        r = CheckKeyDirectory(next);
        if (r < 0) return r;
        r = directory.Assign(next);
        if (r < 0) return r;
        start = end + 1;
    }
    return 0;
}

// A root's handle names its directory whether or not that exists yet, so
// that reading an empty store creates nothing.
ResultCode OpenRootDirectory(const ByteString& directory, bool machineWide, KeyHandle& out) {
    return NewHandle(directory, machineWide, out);
}

// The whole of a value's file: its 4-byte type and its data.
ResultCode ReadValueFile(const ByteString& path, ByteString& bytes) {
    int opened = -1;
    const ResultCode opening = OpenRegularFile(path.Text(), O_RDONLY, 0, &opened);
    if (opening < 0) return opening;
    const ScopedDescriptor fd(opened);
    struct stat info;
    if (fstat(fd.Get(), &info) != 0 || info.st_size < 4 || info.st_size > 0x7FFFFFFF) return rc::kInvalidData;
    const std::size_t size = static_cast<std::size_t>(info.st_size);
    const ResultCode r = bytes.SetLength(size);
    if (r < 0) return r;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd.Get(), bytes.Data() + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ResultFromErrno(errno);
        if (got == 0) return rc::kInvalidData;
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

ResultCode WriteAll(int fd, const void* bytes, std::size_t count) {
    const char* p = static_cast<const char*>(bytes);
    while (count != 0) {
        const ssize_t put = write(fd, p, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return ResultFromErrno(errno);
        p += put;
        count -= static_cast<std::size_t>(put);
    }
    return 0;
}

// Fills the new file `fd` with the type and the data, flushed to the disk,
// closes it and puts it in place of `target`.
ResultCode PublishValueFile(ScopedDescriptor fd, bool machineWide, const ByteString& temporary,
                            const ByteString& target, std::uint32_t type, const void* data, std::uint32_t size) {
    if (machineWide && fchmod(fd.Get(), kSharedFileMode) != 0) return ResultFromErrno(errno);
    const unsigned char header[4] = {static_cast<unsigned char>(type), static_cast<unsigned char>(type >> 8),
                                     static_cast<unsigned char>(type >> 16), static_cast<unsigned char>(type >> 24)};
    ResultCode r = WriteAll(fd.Get(), header, sizeof(header));
    if (r < 0) return r;
    if (size != 0) {
        r = WriteAll(fd.Get(), data, size);
        if (r < 0) return r;
    }
    if (fsync(fd.Get()) != 0) return ResultFromErrno(errno);
    if (close(fd.Release()) != 0) return ResultFromErrno(errno);
    if (rename(temporary.Text(), target.Text()) != 0) return ResultFromErrno(errno);
    return 0;
}

std::atomic<std::uint32_t> g_temporaryCounter{0};

}  // namespace

namespace {

ResultCode MachineRootDirectory(ByteString& directory) {
    return RootDirectory("QORRL_REGISTRY_ROOT", "/var/lib/qorrl/registry", directory);
}

ResultCode UserRootDirectory(ByteString& directory) {
    ResultCode r = 0;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        r = directory.Assign(state);
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return rc::kPathNotFound;
        r = directory.Assign(home);
        if (r < 0) return r;
        r = directory.Append("/.local/state");
    }
    if (r < 0) return r;
    return directory.Append("/qorrl/registry");
}

}  // namespace

ResultCode OpenNamedRoot(const WideChar* name, std::uint32_t, KeyHandle& out) noexcept {
    static constexpr WideChar kMachine[] = u"\\REGISTRY\\MACHINE";
    constexpr std::size_t kMachineLength = sizeof(kMachine) / sizeof(kMachine[0]) - 1;
    const std::size_t length = TextLength(name);
    if (length < kMachineLength || CompareNoCase(name, kMachineLength, kMachine, kMachineLength) != 0 ||
        (length > kMachineLength && name[kMachineLength] != u'\\')) {
        return rc::kPathNotFound;  // only the machine's keys exist in this store
    }
    ByteString directory;
    ResultCode r = MachineRootDirectory(directory);
    if (r < 0) return r;
    KeyHandle machine = 0;
    r = OpenRootDirectory(directory, true, machine);
    if (r < 0 || length == kMachineLength) {
        out = machine;
        return r;
    }
    r = DescendByName(AsKey(machine)->directory, name + kMachineLength + 1, length - kMachineLength - 1);
    if (r < 0) {
        CloseKey(machine);
        return r;
    }
    out = machine;
    return 0;
}

ResultCode OpenCurrentUserRoot(std::uint32_t, KeyHandle& out) noexcept {
    ByteString directory;
    ResultCode r = UserRootDirectory(directory);
    if (r < 0) return r;
    return OpenRootDirectory(directory, false, out);
}

ResultCode DescribeRoot(bool machine, WideString& out) noexcept {
    ByteString directory;
    ResultCode r = machine ? MachineRootDirectory(directory) : UserRootDirectory(directory);
    if (r < 0) return r;
    return BytesToWide(directory.Text(), directory.Length(), TextEncoding::Utf8, out);
}

ResultCode OpenKey(KeyHandle base, const WideChar* path, std::size_t length, std::uint32_t, KeyHandle& out) noexcept {
    return Walk(base, path, length, false, out);
}

ResultCode CreateKey(KeyHandle base, const WideChar* path, std::size_t length, std::uint32_t, KeyHandle& out) noexcept {
    return Walk(base, path, length, true, out);
}

void CloseKey(KeyHandle key) noexcept { delete AsKey(key); }

ResultCode DeleteKey(KeyHandle key) noexcept {
    const ByteString& directory = AsKey(key)->directory;
    ScopedListing listing(opendir(directory.Text()));
    if (!listing.IsValid()) return ResultFromErrno(errno);
    // Values go with their key; a key with subkeys stays.
    while (dirent* entry = readdir(listing.Get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (name[0] != kValuePrefix && name[0] != '.') return rc::kAccessDenied;
    }
    rewinddir(listing.Get());
    ByteString file;
    while (dirent* entry = readdir(listing.Get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        const ResultCode r = JoinPath(directory, name, std::strlen(name), file);
        if (r < 0) return r;
        if (unlink(file.Text()) != 0 && errno != ENOENT) return ResultFromErrno(errno);
    }
    listing.Reset();
    if (rmdir(directory.Text()) != 0) return ResultFromErrno(errno);
    return 0;
}

ResultCode EnumerateSubkey(KeyHandle key, std::uint32_t index, WideString& name) noexcept {
    // Entries in the order of their stored names, so that an index means the
    // same key between calls while nothing changes.
    dirent** entries = nullptr;
    const int count = scandir(
        AsKey(key)->directory.Text(), &entries,
        [](const dirent* entry) { return entry->d_name[0] != '.' && entry->d_name[0] != kValuePrefix ? 1 : 0; },
        alphasort);
    if (count < 0) return ResultFromErrno(errno);
    ResultCode r =
        index < static_cast<std::uint32_t>(count) ? UnescapeName(entries[index]->d_name, name) : rc::kEndOfData;
    for (int i = 0; i < count; ++i) std::free(entries[i]);
    std::free(entries);
    return r;
}

ResultCode QueryValue(KeyHandle key, const WideChar* name, std::size_t length, std::uint32_t& type,
                      ByteString& data) noexcept {
    const ByteString& directory = AsKey(key)->directory;
    ByteString file;
    ResultCode r = FindEntry(directory, name, length, true, file);
    if (r < 0) return r;
    ByteString path;
    r = JoinPath(directory, file.Text(), file.Length(), path);
    if (r < 0) return r;
    ByteString bytes;
    r = ReadValueFile(path, bytes);
    if (r < 0) return r;
    const std::size_t size = bytes.Length();
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.Text());
    type = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    if (size == 4) {
        data.Release();
        return 0;
    }
    return data.Assign(bytes.Text() + 4, size - 4);
}

ResultCode SetValue(KeyHandle key, const WideChar* name, std::size_t length, std::uint32_t type, const void* data,
                    std::uint32_t size) noexcept {
    const ByteString& directory = AsKey(key)->directory;
    // An existing value keeps the name it was first written with.
    ByteString file;
    ResultCode r = FindEntry(directory, name, length, true, file);
    if (r == rc::kFileNotFound) {
        r = file.Assign(&kValuePrefix, 1);
        if (r < 0) return r;
        ByteString escaped;
        if (length != 0) {
            r = EscapeName(name, length, escaped);
            if (r < 0) return r;
        }
        r = file.Append(escaped);
    }
    if (r < 0) return r;
    ByteString target;
    r = JoinPath(directory, file.Text(), file.Length(), target);
    if (r < 0) return r;
    char temporaryName[64];
    std::snprintf(temporaryName, sizeof(temporaryName), ".tmp-%ld-%u", static_cast<long>(getpid()),
                  g_temporaryCounter.fetch_add(1));
    ByteString temporary;
    r = JoinPath(directory, temporaryName, std::strlen(temporaryName), temporary);
    if (r < 0) return r;

    ScopedDescriptor fd(open(temporary.Text(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kSharedFileMode));
    if (!fd.IsValid()) return ResultFromErrno(errno);
    r = PublishValueFile(static_cast<ScopedDescriptor&&>(fd), AsKey(key)->machineWide, temporary, target, type, data,
                         size);
    // The file this call created goes again when it did not take the value's place.
    if (r < 0) unlink(temporary.Text());
    return r;
}

}  // namespace qor::registry
