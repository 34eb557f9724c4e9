#include "FileTime.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace qor::test {

bool SetLastWriteTime(const std::filesystem::path& path, std::uint64_t time) {
    constexpr std::uint64_t k1970 = 116444736000000000ULL;
    if (time < k1970) return false;
    const std::uint64_t units = time - k1970;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(units / 10000000ULL);
    times[1].tv_nsec = static_cast<long>((units % 10000000ULL) * 100);
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace qor::test
