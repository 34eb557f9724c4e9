#include "machineid/SmbiosReader_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace qor {
namespace {

// The structure table's length is a 32-bit field; nothing larger is an
// SMBIOS table.
constexpr std::size_t kMaxTableBytes = 0xFFFFFFFFu;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const noexcept { return fd_; }

private:
    int fd_;
};

}  // namespace

std::uint32_t DmiFileReader::LoadTable(ByteString& table) noexcept {
    table.Assign(nullptr);
    const FileDescriptor file(open(path_, O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) return 0;
    // The sysfs file reports no useful size, so it is read to its end.
    char block[4096];
    for (;;) {
        const ssize_t got = read(file.Get(), block, sizeof(block));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || table.Length() + static_cast<std::size_t>(got) > kMaxTableBytes) {
            table.Assign(nullptr);
            return 0;
        }
        if (got == 0) break;
        if (table.Append(block, static_cast<std::size_t>(got)) < 0) {
            table.Assign(nullptr);
            return 0;
        }
    }
    return static_cast<std::uint32_t>(table.Length());
}

std::unique_ptr<SmbiosReader> CreateSmbiosReader(const SystemInfoRecord&) noexcept {
    return std::unique_ptr<SmbiosReader>(new (std::nothrow) DmiFileReader);
}

}  // namespace qor
