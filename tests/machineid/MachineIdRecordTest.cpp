// The data file's record: its exact bytes checked with an independent
// Blowfish, and damaged records refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "IndependentBlowfish.h"
#include "QorBuildSettings.h"
#include "machineid/MachineIdRecord.h"
#include "runtime/streams/MemoryStream.h"
#include "support/AsciiText.h"

namespace qor {
namespace {

using test::AsciiNarrow;

using Bytes = std::vector<std::uint8_t>;
using test::IndependentBlowfishDecrypt;
using test::IndependentBlowfishEncrypt;

const std::string kKey(settings::kStorageKey, sizeof(settings::kStorageKey) - 1);

// CRC-32 check texts computed outside the library.
constexpr char16_t kIdentifier[] = u"0123456789abcdef0123456789abcdef";
constexpr char kIdentifierCheck[] = "7759b50e";
constexpr char16_t kLowCrcIdentifier[] = u"0000000000000031715609f7c746c690";
constexpr char kLowCrcCheck[] = "0098a935";

Bytes Written(const WideString& identifier) {
    MemoryStream file;
    EXPECT_EQ(WriteIdRecord(file, identifier), 0);
    return Bytes(file.Data(), file.Data() + file.Length());
}

ResultCode ReadBack(Bytes bytes, WideString& identifier) {
    MemoryStream file(bytes.data(), static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(bytes.size()));
    return ReadIdRecord(file, identifier);
}

void PutCount(Bytes& out, std::uint32_t count) {
    for (int i = 0; i < 8; ++i) out.push_back(i < 4 ? static_cast<std::uint8_t>(count >> (8 * i)) : 0);
}

void PutUtf16(Bytes& out, const std::u16string& text) {
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

// The plain record as sibling products lay it out.
Bytes PlainRecord(const std::u16string& identifier, const std::string& check) {
    Bytes plain;
    PutCount(plain, static_cast<std::uint32_t>(identifier.size()));
    PutUtf16(plain, identifier);
    PutCount(plain, static_cast<std::uint32_t>(check.size()));
    PutUtf16(plain, std::u16string(check.begin(), check.end()));
    return plain;
}

TEST(IndependentBlowfish, MatchesThePublishedVectors) {
    // Schneier's vectors are in big-endian block order.
    const Bytes zero(8, 0), ones(8, 0xFF);
    EXPECT_EQ(test::SwapHalves(IndependentBlowfishEncrypt(std::string(8, '\0'), test::SwapHalves(zero))),
              (Bytes{0x4E, 0xF9, 0x97, 0x45, 0x61, 0x98, 0xDD, 0x78}));
    EXPECT_EQ(test::SwapHalves(IndependentBlowfishEncrypt(std::string(8, '\xFF'), test::SwapHalves(ones))),
              (Bytes{0x51, 0x86, 0x6F, 0xD5, 0xB8, 0x5E, 0xCB, 0x8A}));
}

TEST(MachineIdRecord, IsNinetySixEncryptedBytesOfCountsIdentifierAndCheckText) {
    struct Case {
        const char16_t* identifier;
        const char* check;
    };
    const Case cases[] = {{kIdentifier, kIdentifierCheck}, {kLowCrcIdentifier, kLowCrcCheck}};
    for (const Case& c : cases) {
        const Bytes stored = Written(WideString(c.identifier));
        ASSERT_EQ(stored.size(), 96u);
        const Bytes plain = IndependentBlowfishDecrypt(kKey, stored);
        EXPECT_EQ(plain, PlainRecord(c.identifier, c.check)) << "counts 32 and 8, the identifier, its check text";

        WideString read;
        EXPECT_EQ(ReadBack(stored, read), 0);
        EXPECT_EQ(AsciiNarrow(read), AsciiNarrow(WideString(c.identifier)));
    }
}

// Only 32-character identifiers are stored, but a record of another length
// must not lose its last partial block.
TEST(MachineIdRecord, ARecordOfAnotherLengthIsZeroFilledToWholeBlocks) {
    const WideString shorter(kIdentifier, 31);
    const Bytes stored = Written(shorter);
    ASSERT_EQ(stored.size(), 96u);
    Bytes expected = PlainRecord(std::u16string(kIdentifier, 31), "51efe841");
    expected.resize(96);  // 94 bytes and 2 zero fill bytes
    EXPECT_EQ(IndependentBlowfishDecrypt(kKey, stored), expected);
    WideString read;
    EXPECT_EQ(ReadBack(stored, read), 0);
    EXPECT_EQ(AsciiNarrow(read), AsciiNarrow(shorter));
}

TEST(MachineIdRecord, ARecordWrittenElsewhereWithTheSameKeyReads) {
    const Bytes stored = IndependentBlowfishEncrypt(kKey, PlainRecord(kIdentifier, kIdentifierCheck));
    WideString read;
    EXPECT_EQ(ReadBack(stored, read), 0);
    EXPECT_EQ(AsciiNarrow(read), AsciiNarrow(WideString(kIdentifier)));
}

TEST(MachineIdRecord, DamagedRecordsAreRefusedAndLeaveNoIdentifier) {
    const Bytes good = Written(WideString(kIdentifier));
    std::string upper = kIdentifierCheck;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    struct Case {
        const char* name;
        Bytes stored;
        ResultCode expected;  // 0: any failure
    };
    std::vector<Case> cases;
    for (std::size_t at : {0u, 3u, 8u, 40u, 71u, 72u, 80u, 95u}) {
        Bytes changed = good;
        changed[at] ^= 0x01;
        cases.push_back({"one ciphertext byte changed", changed, 0});
    }
    cases.push_back({"upper-case check text", IndependentBlowfishEncrypt(kKey, PlainRecord(kIdentifier, upper)),
                     rc::kCheckTextMismatch});
    cases.push_back({"check text of another identifier",
                     IndependentBlowfishEncrypt(kKey, PlainRecord(kIdentifier, kLowCrcCheck)), rc::kCheckTextMismatch});
    cases.push_back({"another key",
                     IndependentBlowfishEncrypt("another key of 24 bytes!", PlainRecord(kIdentifier, kIdentifierCheck)),
                     0});
    for (std::size_t length : {95u, 88u, 80u, 7u, 0u}) {
        cases.push_back({"truncated", Bytes(good.begin(), good.begin() + length), 0});
    }

    for (const Case& c : cases) {
        WideString read(u"left over");
        const ResultCode r = ReadBack(c.stored, read);
        EXPECT_LT(r, 0) << c.name << " (" << c.stored.size() << " bytes)";
        if (c.expected != 0) {
            EXPECT_EQ(r, c.expected) << c.name;
        }
        EXPECT_EQ(read.Length(), 0u) << c.name;
    }
}

}  // namespace
}  // namespace qor
