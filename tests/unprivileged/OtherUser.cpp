// The other local user of the lock tests: it drops to that user first, then
//   garbage PATH KIND   writes garbage of one kind into the lock file PATH
//                       (creating it, mode 0666, when missing), holds nothing
//   hold NAME           takes the named mutex, writes "H" to standard output
//                       and keeps it until a byte arrives on standard input
//                       (or the test ends it), releases, exits 0
// Exit 0 when done; 2 usage, 3 no such user or the drop failed, 4 the write
// or the lock failed.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/sync/MutexHolder.h"

namespace {

constexpr std::uint32_t kHelperWait = 30000;  // no wait of the helper is endless

bool BecomeUser(const char* name) {
    const passwd* user = getpwnam(name);
    if (user == nullptr) return false;
    return setgroups(0, nullptr) == 0 && setgid(user->pw_gid) == 0 && setuid(user->pw_uid) == 0 && getuid() != 0;
}

// What a hostile user writes: the 64 bytes of 0xFF and the thread id in the
// first word that broke the old shared-memory lock word, the held record
// with a live process's id, a megabyte of junk, and nothing at all.
std::vector<unsigned char> Garbage(const std::string& kind) {
    if (kind == "ones") return std::vector<unsigned char>(64, 0xFF);
    if (kind == "thread-id") {
        std::vector<unsigned char> bytes(64, 0);
        const std::uint32_t id = static_cast<std::uint32_t>(getpid());
        std::memcpy(bytes.data(), &id, sizeof(id));
        std::memcpy(bytes.data() + 8, &id, sizeof(id));
        std::memcpy(bytes.data() + 32, &id, sizeof(id));
        return bytes;
    }
    if (kind == "held-record") {
        std::vector<unsigned char> bytes = {'H', 'E', 'L', 'D', 1, 0, 0, 0};
        bytes.resize(16, 0xEE);
        return bytes;
    }
    if (kind == "megabyte") {
        std::vector<unsigned char> bytes(1 << 20);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
        return bytes;
    }
    return {};  // "empty"
}

int WriteGarbage(const char* path, const std::string& kind) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return 4;
    fchmod(fd, 0666);
    const std::vector<unsigned char> bytes = Garbage(kind);
    const bool whole = bytes.empty() || write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return whole ? 0 : 4;
}

int Hold(const char* name) {
    qor::WideString wide;
    for (const char* p = name; *p != 0; ++p) wide.AppendUnit(static_cast<qor::WideChar>(*p));
    qor::MutexHolder mutex;
    if (mutex.CreateNamed(wide) < 0 || mutex.Wait(kHelperWait) < 0) return 4;
    std::fputc('H', stdout);
    std::fflush(stdout);
    std::fgetc(stdin);
    mutex.Release();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    if (!BecomeUser(argv[1])) return 3;
    const std::string mode = argv[2];
    if (mode == "garbage" && argc == 5) return WriteGarbage(argv[3], argv[4]);
    if (mode == "hold") return Hold(argv[3]);
    return 2;
}
