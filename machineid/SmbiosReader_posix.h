// The POSIX reader of the SMBIOS structure table: the raw table the kernel
// publishes as a file.
#pragma once

#include <cstdint>

#include "machineid/SmbiosReader.h"

namespace qor {

inline constexpr char kDmiTablePath[] = "/sys/firmware/dmi/tables/DMI";

// Reads the whole file at `path` (the kernel's table unless told otherwise);
// 0 when it cannot be read, which is the rule for unprivileged processes.
class DmiFileReader final : public SmbiosReader {
public:
    explicit DmiFileReader(const char* path = kDmiTablePath) noexcept : path_(path) {}
    std::uint32_t LoadTable(ByteString& table) noexcept override;

private:
    const char* path_;
};

}  // namespace qor
