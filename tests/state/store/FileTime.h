// Puts a file's last-write time back to an exact value (100-nanosecond units
// since 1601, as the file layer reports it): stands for another writer whose
// write falls within the same tick of the file system's clock.
#pragma once

#include <cstdint>
#include <filesystem>

namespace qor::test {

bool SetLastWriteTime(const std::filesystem::path& path, std::uint64_t time);

}  // namespace qor::test
