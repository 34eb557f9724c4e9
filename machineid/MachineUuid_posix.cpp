// Linux has no identifier allocator: the fields come from the clock and the
// kernel's random generator.
#include <sys/random.h>

#include <cerrno>
#include <ctime>

#include "machineid/MachineUuidPlatform.h"

namespace qor {

namespace {
// 100-ns units from 1582-10-15 to 1970-01-01.
constexpr std::uint64_t kGregorianToUnix = 0x01B21DD213814000ull;
}  // namespace

ResultCode QuerySystemUuidFields(UuidFields&) noexcept { return 0; }

ResultCode ReadUuidClock(std::uint64_t& time) noexcept {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return ResultFromErrno(errno);
    time = static_cast<std::uint64_t>(now.tv_sec) * 10000000u + static_cast<std::uint64_t>(now.tv_nsec) / 100u +
           kGregorianToUnix;
    return 0;
}

ResultCode FillRandomBytes(void* buffer, std::size_t length) noexcept {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (length != 0) {
        const ssize_t n = getrandom(bytes, length, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ResultFromErrno(errno);
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace qor
