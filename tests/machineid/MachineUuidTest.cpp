#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "QorBuildSettings.h"
#include "machineid/MachineUuid.h"
#include "runtime/crypto/CryptoTestSupport.h"

namespace qor {
namespace {

using test::Narrow;

std::string Text(const std::uint8_t uuid[kUuidSize]) {
    WideString text;
    EXPECT_EQ(UuidToText(uuid, text), 0);
    return Narrow(text.Text());
}

TEST(MachineUuid, LayoutOfTheFields) {
    UuidFields fields{};
    fields.time = 0x0FEDCBA987654321ull;
    fields.sequence = 0xFFFF3A5B;  // only the low 14 bits count
    const std::uint8_t node[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    std::memcpy(fields.node, node, 6);
    std::uint8_t uuid[kUuidSize];
    LayOutUuid(fields, uuid);
    EXPECT_EQ(Text(uuid), "87654321-cba9-1fed-ba5b-112233445566");
}

TEST(MachineUuid, GeneratedValuesAreMaskedVersionOneAndDistinct) {
    std::set<std::string> seen;
    std::uint8_t firstNode[6] = {};
    for (int i = 0; i < 50; ++i) {
        std::uint8_t uuid[kUuidSize];
        ASSERT_EQ(GenerateMachineUuid(uuid), 0);
        const std::string text = Text(uuid);
        EXPECT_TRUE(seen.insert(text).second) << "repeated value";
        for (std::size_t b = 0; b < kUuidSize; ++b) uuid[b] ^= settings::kUuidMask[b];
        EXPECT_EQ(uuid[6] >> 4, 1) << "version";
        EXPECT_EQ(uuid[8] >> 6, 2) << "variant";
        if (i == 0) std::memcpy(firstNode, uuid + 10, 6);
        EXPECT_EQ(std::memcmp(firstNode, uuid + 10, 6), 0) << "one node value per process";
    }
}

// The time field counts 100-ns units from 1582-10-15: the system clock's
// time since 1970 plus the units between the two dates.
TEST(MachineUuid, TimeIsTheClockSince1582) {
    constexpr std::uint64_t k1582To1970 = 0x01B21DD213814000ull;
    constexpr std::uint64_t kMinute = 60ull * 10000000ull;
    std::uint8_t uuid[kUuidSize];
    ASSERT_EQ(GenerateMachineUuid(uuid), 0);
    for (std::size_t b = 0; b < kUuidSize; ++b) uuid[b] ^= settings::kUuidMask[b];
    const std::uint64_t time = (std::uint64_t{uuid[6] & 0x0Fu} << 56) | (std::uint64_t{uuid[7]} << 48) |
                               (std::uint64_t{uuid[4]} << 40) | (std::uint64_t{uuid[5]} << 32) |
                               (std::uint64_t{uuid[0]} << 24) | (std::uint64_t{uuid[1]} << 16) |
                               (std::uint64_t{uuid[2]} << 8) | uuid[3];
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    const std::uint64_t now = static_cast<std::uint64_t>(sinceEpoch.count()) * 10u + k1582To1970;
    const std::uint64_t distance = time > now ? time - now : now - time;
    EXPECT_LT(distance, kMinute) << std::hex << time << " against " << now;
}

TEST(MachineUuid, TextPattern) {
    std::uint8_t uuid[kUuidSize];
    ASSERT_EQ(GenerateMachineUuid(uuid), 0);
    const std::string text = Text(uuid);
    ASSERT_EQ(text.size(), 36u);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(text[i], '-') << text;
        } else {
            EXPECT_NE(std::string("0123456789abcdef").find(text[i]), std::string::npos) << text;
        }
    }
    const std::uint8_t fixed[kUuidSize] = {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89,
                                           0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71};
    EXPECT_EQ(Text(fixed), "abcdef01-2345-6789-0a1b-2c3d4e5f6071") << "storage order, no field reordering";
}

}  // namespace
}  // namespace qor
