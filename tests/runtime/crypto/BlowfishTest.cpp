#include <gtest/gtest.h>

#include "CryptoTestSupport.h"
#include "runtime/crypto/Blowfish.h"

namespace qor {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

// The published vectors write each 32-bit half most significant byte first;
// this library reads each half least significant byte first.
Bytes ToLibraryOrder(Bytes block) {
    for (std::size_t half = 0; half < block.size(); half += 4) {
        std::swap(block[half], block[half + 3]);
        std::swap(block[half + 1], block[half + 2]);
    }
    return block;
}

Bytes ToBytes(const ByteString& s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.Text());
    return Bytes(p, p + s.Length());
}

struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's ECB vectors for Blowfish with 8-byte keys.
const Vector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(Blowfish, PublishedEcbVectorsBothWays) {
    for (const Vector& v : kEcbVectors) {
        const Bytes key = FromHex(v.key);
        const Bytes plain = ToLibraryOrder(FromHex(v.plain));
        const Bytes cipher = ToLibraryOrder(FromHex(v.cipher));
        BlowfishEncryptor encryptor;
        BlowfishDecryptor decryptor;
        ASSERT_EQ(KeyWithBytes(encryptor, key.data(), key.size()), 0);
        ASSERT_EQ(KeyWithBytes(decryptor, key.data(), key.size()), 0);
        ByteString out;
        ASSERT_EQ(encryptor.Transform(out, plain.data(), plain.size()), 0);
        EXPECT_EQ(ToHex(ToBytes(out)), ToHex(cipher)) << "key " << v.key << " plain " << v.plain;
        ASSERT_EQ(decryptor.Transform(out, cipher.data(), cipher.size()), 0);
        EXPECT_EQ(ToHex(ToBytes(out)), ToHex(plain)) << "key " << v.key << " cipher " << v.cipher;
    }
}

class KeyedBlowfish : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(KeyWithBytes(encryptor, test::kKey24, 24), 0);
        ASSERT_EQ(KeyWithBytes(decryptor, test::kKey24, 24), 0);
    }
    BlowfishEncryptor encryptor;
    BlowfishDecryptor decryptor;
};

TEST_F(KeyedBlowfish, CodebookModeEnciphersEachBlockAlone) {
    const Bytes twice = FromHex("00112233445566770011223344556677");
    ByteString out;
    ASSERT_EQ(encryptor.Transform(out, twice.data(), twice.size()), 0);
    const Bytes c = ToBytes(out);
    ASSERT_EQ(c.size(), 16u);
    EXPECT_EQ(ToHex(Bytes(c.begin(), c.begin() + 8)), ToHex(Bytes(c.begin() + 8, c.end())));
}

TEST_F(KeyedBlowfish, TransformLengthRules) {
    const Bytes data(16, 0x5A);
    ByteString out;
    ASSERT_EQ(out.Assign("keep", 4), 0);
    for (std::size_t bad : {1u, 7u, 9u, 13u}) {
        EXPECT_EQ(encryptor.Transform(out, data.data(), bad), rc::kInvalidParameter) << bad;
        EXPECT_EQ(decryptor.Transform(out, data.data(), bad), rc::kInvalidParameter) << bad;
    }
    EXPECT_EQ(std::string(out.Text()), "keep") << "a refused transform leaves the output alone";
    EXPECT_EQ(encryptor.TransformFinal(out, data.data(), 8), rc::kInvalidParameter);
    EXPECT_EQ(decryptor.TransformFinal(out, data.data(), 8), rc::kInvalidParameter);
    EXPECT_EQ(encryptor.Transform(out, data.data(), 0), 0);
    EXPECT_EQ(out.Length(), 0u);
}

TEST_F(KeyedBlowfish, FinalPartialBlockIsZeroFilled) {
    const Bytes data = FromHex(
        "0102030405060708"
        "0a0b0c0d0e");
    ByteString head, tail, back;
    ASSERT_EQ(encryptor.Transform(head, data.data(), 8), 0);
    ASSERT_EQ(encryptor.TransformFinal(tail, data.data() + 8, 5), 0);
    ASSERT_EQ(head.Length() + tail.Length(), 16u);
    ASSERT_EQ(decryptor.Transform(back, tail.Text(), tail.Length()), 0);
    EXPECT_EQ(ToHex(ToBytes(back)), "0a0b0c0d0e000000");

    ASSERT_EQ(encryptor.TransformFinal(tail, data.data(), 0), 0);
    EXPECT_EQ(tail.Length(), 0u);
    ASSERT_EQ(decryptor.TransformFinal(tail, data.data(), 0), 0);
    EXPECT_EQ(tail.Length(), 0u);
}

TEST_F(KeyedBlowfish, TruncatedCiphertextIsInvalidData) {
    const Bytes data(7, 1);
    ByteString out;
    for (std::size_t n = 1; n < 8; ++n) EXPECT_EQ(decryptor.TransformFinal(out, data.data(), n), rc::kInvalidData);
}

TEST(Blowfish, UnkeyedAndBadKeysAreRefused) {
    BlowfishEncryptor encryptor;
    BlowfishDecryptor decryptor;
    const Bytes data(8, 0);
    ByteString out;
    EXPECT_FALSE(encryptor.IsKeyed());
    EXPECT_EQ(encryptor.Transform(out, data.data(), 8), rc::kNotPrepared);
    EXPECT_EQ(encryptor.TransformFinal(out, data.data(), 3), rc::kNotPrepared);
    EXPECT_EQ(decryptor.Transform(out, data.data(), 8), rc::kNotPrepared);
    const Bytes longKey(73, 1);
    EXPECT_EQ(KeyWithBytes(encryptor, longKey.data(), 0), rc::kInvalidParameter);
    EXPECT_EQ(KeyWithBytes(encryptor, longKey.data(), 73), rc::kInvalidParameter);
    EXPECT_FALSE(encryptor.IsKeyed());
    EXPECT_EQ(encryptor.GetBlockSize(), 8u);
    EXPECT_TRUE(encryptor.CanTransformMultipleBlocks());
}

}  // namespace
}  // namespace qor
