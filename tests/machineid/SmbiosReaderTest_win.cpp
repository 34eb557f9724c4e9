// The Windows readers against the running system.
#include <gtest/gtest.h>

#include "machineid/SmbiosReader_win.h"
#include "machineid/SmbiosTable.h"

namespace qor {
namespace {

TEST(FirmwareTableReader, LoadsTheRawTableWithoutItsHeader) {
    FirmwareTableReader reader;
    ByteString table;
    const std::uint32_t length = reader.LoadTable(table);
    ASSERT_GT(length, 0u);
    ASSERT_EQ(length, table.Length());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(table.Text());
    std::uint8_t uuid[kSystemUuidSize];
    EXPECT_TRUE(FindSystemUuid(bytes, length, uuid));
}

TEST(PhysicalMemoryReader, AnswersALengthThatMatchesWhatItLoaded) {
    PhysicalMemoryReader reader(0x1000);
    ByteString table;
    const std::uint32_t length = reader.LoadTable(table);
    EXPECT_EQ(length, table.Length());
}

}  // namespace
}  // namespace qor
