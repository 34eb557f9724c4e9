// The kernel's raw table file, read from a scratch file in its place.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machineid/SmbiosReader_posix.h"
#include "machineid/SmbiosTable.h"

namespace qor {
namespace {

TEST(DmiFileReader, ReadsTheWholeFileAndAnswersZeroWhenItCannot) {
    char directory[] = "/tmp/qor-dmi-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string path = std::string(directory) + "/DMI";

    // Larger than one read block, with the System Information structure last.
    std::string table(5000, '\0');
    for (std::size_t i = 0; i + 6 <= 4996; i += 6) {
        table[i] = 126, table[i + 1] = 4;  // inactive structures, no strings
    }
    std::string type1(27, '\0');
    type1[0] = 1, type1[1] = 27;
    for (int i = 0; i < 16; ++i) type1[8 + i] = static_cast<char>(0x11 * i);
    table += type1 + std::string(2, '\0');
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(table.data(), 1, table.size(), f);
    std::fclose(f);

    DmiFileReader reader(path.c_str());
    ByteString loaded;
    ASSERT_EQ(reader.LoadTable(loaded), table.size());
    ASSERT_EQ(loaded.Length(), table.size());
    WideString part;
    ASSERT_EQ(HardwarePartFromTable(reinterpret_cast<const std::uint8_t*>(loaded.Text()), loaded.Length(), part), 0);
    EXPECT_EQ(part.Length(), 40u);

    std::remove(path.c_str());
    EXPECT_EQ(reader.LoadTable(loaded), 0u);
    EXPECT_EQ(loaded.Length(), 0u);
    rmdir(directory);
}

// The real file is readable only by privileged users; either way the reader
// answers a length that matches what it loaded.
TEST(DmiFileReader, TheKernelsTableLoadsOrAnswersZero) {
    DmiFileReader reader;
    ByteString loaded;
    const std::uint32_t length = reader.LoadTable(loaded);
    EXPECT_EQ(length, loaded.Length());
    if (access(kDmiTablePath, R_OK) != 0) {
        EXPECT_EQ(length, 0u);
    }
}

}  // namespace
}  // namespace qor
