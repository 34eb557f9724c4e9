// The SMBIOS walk, the hardware part and the BIOS-area entry point scan, on
// synthetic tables and windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GuardedBytes.h"
#include "machineid/SmbiosEntryPoint.h"
#include "machineid/SmbiosReader.h"
#include "machineid/SmbiosTable.h"
#include "support/AsciiText.h"

namespace qor {
namespace {

using test::AsciiNarrow;

using Bytes = std::vector<std::uint8_t>;

// One structure: formatted area of `length` bytes (type, length, handle,
// then `body` and zero fill) followed by its string set.
void AddStructure(Bytes& table, std::uint8_t type, std::uint8_t length, const Bytes& body,
                  const std::vector<std::string>& strings) {
    const std::size_t start = table.size();
    table.push_back(type);
    table.push_back(length);
    table.push_back(0x34);
    table.push_back(0x12);
    table.insert(table.end(), body.begin(), body.end());
    while (table.size() < start + length) table.push_back(0);
    for (const std::string& s : strings) {
        table.insert(table.end(), s.begin(), s.end());
        table.push_back(0);
    }
    if (strings.empty()) table.push_back(0);
    table.push_back(0);
}

// A System Information structure (27 bytes, as SMBIOS 2.4 writes it) with
// the given UUID at bytes 8 to 23.
void AddSystemInformation(Bytes& table, const Bytes& uuid, std::uint8_t length = 27) {
    Bytes body = {1, 2, 3, 4};  // manufacturer, product, version, serial number
    body.insert(body.end(), uuid.begin(), uuid.end());
    AddStructure(table, kSystemInformationType, length, body, {"Maker", "Model"});
}

const Bytes kCountingUuid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
// SHA-1 of the 36 ASCII bytes "00112233-4455-6677-8899-aabbccddeeff".
constexpr char kCountingUuidPart[] = "803934906bd99eeeaae4eda27f1b4ab9582bcd3b";
// SHA-1 of "00000000-0000-0000-0000-000000000000".
constexpr char kZeroUuidPart[] = "b602d594afd2b0b327e07a06f36ca6a7e42546d0";

std::string PartOf(const Bytes& table) {
    WideString part;
    EXPECT_EQ(HardwarePartFromTable(table.data(), table.size(), part), 0);
    return AsciiNarrow(part);
}

TEST(SmbiosWalk, UuidBytesInStoredOrderGiveTheHashOfTheirText) {
    Bytes table;
    AddSystemInformation(table, kCountingUuid);
    std::uint8_t uuid[kSystemUuidSize];
    ASSERT_TRUE(FindSystemUuid(table.data(), table.size(), uuid));
    EXPECT_EQ(Bytes(uuid, uuid + kSystemUuidSize), kCountingUuid);
    EXPECT_EQ(PartOf(table), kCountingUuidPart);

    Bytes zero;
    AddSystemInformation(zero, Bytes(16, 0));
    EXPECT_EQ(PartOf(zero), kZeroUuidPart) << "an all-zero UUID is hashed like any other";
}

TEST(SmbiosWalk, StringSetsOfEarlierStructuresAreSkippedToTheirDoubleZero) {
    struct Case {
        const char* name;
        std::vector<std::string> strings;
    };
    const Case cases[] = {
        {"string set \"ab\"", {"ab"}},
        {"no strings", {}},
        {"several strings", {"BIOS Vendor", "1.0", "01/01/2020"}},
    };
    for (const Case& c : cases) {
        Bytes table;
        AddStructure(table, 0, 24, Bytes{1, 2, 0, 0xE8}, c.strings);  // type 0, BIOS
        AddStructure(table, 3, 13, Bytes{}, {"x"});                   // type 3, enclosure
        AddSystemInformation(table, kCountingUuid);
        EXPECT_EQ(PartOf(table), kCountingUuidPart) << c.name;
    }
}

// Damaged or incomplete tables: the walk stays inside the table and the
// hardware part is "0".
TEST(SmbiosWalk, TablesWithoutAReadableUuidGiveZero) {
    Bytes noType1;
    AddStructure(noType1, 0, 24, Bytes{}, {"ab"});
    AddStructure(noType1, 127, 4, Bytes{}, {});  // end of table

    Bytes shortType1;
    AddSystemInformation(shortType1, kCountingUuid, 23);

    Bytes cutInUuid;
    AddSystemInformation(cutInUuid, kCountingUuid);
    cutInUuid.resize(20);

    Bytes earlierRunsPast;
    AddStructure(earlierRunsPast, 0, 200, Bytes{}, {});
    earlierRunsPast.resize(40);

    Bytes unendedStrings;
    AddStructure(unendedStrings, 0, 4, Bytes{}, {"abc"});
    unendedStrings.resize(unendedStrings.size() - 2);  // no double zero left

    // The table ends after the first zero of the double zero: the byte that
    // would complete it lies past the end.
    Bytes cutInDoubleZero;
    AddStructure(cutInDoubleZero, 0, 4, Bytes{}, {"abc"});
    cutInDoubleZero.pop_back();

    Bytes zeroLength = {0, 0, 0, 0, 0, 0, 0, 0};  // cannot stall the walk
    Bytes empty;

    struct Case {
        const char* name;
        const Bytes& table;
    };
    const Case cases[] = {
        {"no type 1", noType1},
        {"type 1 shorter than 24 bytes", shortType1},
        {"table ends inside the UUID", cutInUuid},
        {"earlier structure runs past the end", earlierRunsPast},
        {"string set without its end", unendedStrings},
        {"table ends inside the double zero", cutInDoubleZero},
        {"length bytes of 0", zeroLength},
        {"empty table", empty},
    };
    for (const Case& c : cases) {
        // A copy of exactly the table's size, so that ASan sees any read past
        // it, and one that ends where an unreadable page begins, so that such
        // a read faults on both targets.
        Bytes exact(c.table);
        exact.shrink_to_fit();
        std::uint8_t uuid[kSystemUuidSize];
        EXPECT_FALSE(FindSystemUuid(exact.data(), exact.size(), uuid)) << c.name;
        EXPECT_EQ(PartOf(exact), "0") << c.name;
        const test::GuardedBytes guarded(c.table);
        ASSERT_NE(guarded.Data(), nullptr) << c.name;
        EXPECT_FALSE(FindSystemUuid(guarded.Data(), guarded.Size(), uuid)) << c.name;
    }
}

class FakeReader final : public SmbiosReader {
public:
    explicit FakeReader(Bytes table) : table_(std::move(table)) {}
    std::uint32_t LoadTable(ByteString& table) noexcept override {
        ++loads;
        table.Assign(reinterpret_cast<const char*>(table_.data()), table_.size());
        return static_cast<std::uint32_t>(table_.size());
    }
    void Replace(Bytes table) { table_ = std::move(table); }
    int loads = 0;

private:
    Bytes table_;
};

TEST(SmbiosWalk, ZeroIsReadAgainNextTimeWhileAHashIsKept) {
    Bytes noType1;
    AddStructure(noType1, 0, 24, Bytes{}, {"ab"});
    FakeReader reader(noType1);
    WideString part;
    LoadHardwarePart(reader, part);
    EXPECT_EQ(AsciiNarrow(part), "0");
    LoadHardwarePart(reader, part);
    EXPECT_EQ(reader.loads, 2) << "\"0\" is not kept as an answer";

    Bytes good;
    AddSystemInformation(good, kCountingUuid);
    reader.Replace(good);
    LoadHardwarePart(reader, part);
    EXPECT_EQ(AsciiNarrow(part), kCountingUuidPart);
    reader.Replace(noType1);
    LoadHardwarePart(reader, part);
    EXPECT_EQ(reader.loads, 3) << "a computed part is served from memory";
    EXPECT_EQ(AsciiNarrow(part), kCountingUuidPart);
}

TEST(SmbiosReaderChoice, FirmwareTableInterfaceFromVersion52On) {
    struct Case {
        std::uint32_t known;
        std::int32_t major, minor;
        bool expected;
    };
    const Case cases[] = {
        {1, 5, 1, false}, {1, 5, 2, true}, {1, 6, 0, true}, {1, 10, 0, true}, {1, 4, 90, false}, {0, 10, 0, false},
    };
    for (const Case& c : cases) {
        SystemInfoRecord info;
        info.versionKnown = c.known;
        info.majorVersion = c.major;
        info.minorVersion = c.minor;
        EXPECT_EQ(HasFirmwareTableInterface(info), c.expected) << c.major << "." << c.minor << " known " << c.known;
    }
}

// A BIOS-area window with an SMBIOS 2.x entry point at `offset`.
struct BiosWindow {
    Bytes bytes = Bytes(kBiosAreaSize, 0);

    void PutEntryPoint(std::size_t offset, std::uint32_t tableAddress, std::uint16_t tableLength,
                       bool validChecksum = true) {
        std::uint8_t* p = bytes.data() + offset;
        const std::uint8_t entryLength = 0x1F;
        p[0] = '_', p[1] = 'S', p[2] = 'M', p[3] = '_';
        p[5] = entryLength;
        p[6] = 2, p[7] = 4;
        p[0x10] = '_', p[0x11] = 'D', p[0x12] = 'M', p[0x13] = 'I', p[0x14] = '_';
        p[0x16] = static_cast<std::uint8_t>(tableLength), p[0x17] = static_cast<std::uint8_t>(tableLength >> 8);
        for (int i = 0; i < 4; ++i) p[0x18 + i] = static_cast<std::uint8_t>(tableAddress >> (8 * i));
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < entryLength; ++i) sum = static_cast<std::uint8_t>(sum + p[i]);
        p[4] = static_cast<std::uint8_t>(0x100 - sum + (validChecksum ? 0 : 1));
    }
};

TEST(SmbiosEntryPointScan, FindsTheFirstAnchorWhoseChecksumPasses) {
    BiosWindow window;
    window.PutEntryPoint(0x100, 0x000E1000, 0x300, false);  // fails its checksum
    window.PutEntryPoint(0x208, 0x000E2000, 0x400);         // not on a 16-byte step
    window.PutEntryPoint(0x5A0, 0x000F8000, 0x123);
    window.PutEntryPoint(0x600, 0x000E3000, 0x500);  // later one
    SmbiosTableLocation location;
    ASSERT_TRUE(FindSmbiosEntryPoint(window.bytes.data(), window.bytes.size(), location));
    EXPECT_EQ(location.address, 0x000F8000u);
    EXPECT_EQ(location.length, 0x123u);
}

TEST(SmbiosEntryPointScan, NoValidAnchorOrOneThatDoesNotFitIsNotFound) {
    SmbiosTableLocation location;
    BiosWindow empty;
    EXPECT_FALSE(FindSmbiosEntryPoint(empty.bytes.data(), empty.bytes.size(), location));

    BiosWindow bad;
    bad.PutEntryPoint(0x40, 0x000E1000, 0x300, false);
    EXPECT_FALSE(FindSmbiosEntryPoint(bad.bytes.data(), bad.bytes.size(), location));

    // The last step's anchor would need bytes past the window.
    Bytes tail(0x20, 0);
    tail[0x10] = '_', tail[0x11] = 'S', tail[0x12] = 'M', tail[0x13] = '_';
    tail[0x15] = 0;
    tail.shrink_to_fit();
    EXPECT_FALSE(FindSmbiosEntryPoint(tail.data(), tail.size(), location));
}

TEST(SmbiosEntryPointScan, TableInsideTheBiosAreaIsCopiedFromTheWindow) {
    BiosWindow window;
    Bytes table;
    AddSystemInformation(table, kCountingUuid);
    const std::uint32_t tableOffset = 0x9000;
    std::copy(table.begin(), table.end(), window.bytes.begin() + tableOffset);
    window.PutEntryPoint(0x10, kBiosAreaAddress + tableOffset, static_cast<std::uint16_t>(table.size()));

    SmbiosTableLocation location;
    ASSERT_TRUE(FindSmbiosEntryPoint(window.bytes.data(), window.bytes.size(), location));
    ByteString copied;
    ASSERT_TRUE(CopyTableFromBiosArea(window.bytes.data(), window.bytes.size(), location, copied));
    ASSERT_EQ(copied.Length(), table.size());
    WideString part;
    ASSERT_EQ(HardwarePartFromTable(reinterpret_cast<const std::uint8_t*>(copied.Text()), copied.Length(), part), 0);
    EXPECT_EQ(AsciiNarrow(part), kCountingUuidPart);

    // Below the area, or reaching past its end: not from the window.
    EXPECT_FALSE(CopyTableFromBiosArea(window.bytes.data(), window.bytes.size(), {0x000E0000, 0x100}, copied));
    EXPECT_FALSE(CopyTableFromBiosArea(window.bytes.data(), window.bytes.size(), {0x000FFF00, 0x101}, copied));
    EXPECT_TRUE(CopyTableFromBiosArea(window.bytes.data(), window.bytes.size(), {0x000FFF00, 0x100}, copied));
}

}  // namespace
}  // namespace qor
