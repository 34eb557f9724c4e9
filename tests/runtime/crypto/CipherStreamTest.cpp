#include <gtest/gtest.h>

#include <cstring>

#include "CryptoTestSupport.h"
#include "runtime/crypto/Blowfish.h"
#include "runtime/crypto/CipherStream.h"

namespace qor {
namespace {

using test::Bytes;
using test::ToHex;
using test::VectorStream;

Bytes Sequence(std::size_t length) {
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>(i * 11 + 1);
    return b;
}

class CipherStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(KeyWithBytes(encryptor, test::kKey24, 24), 0);
        ASSERT_EQ(KeyWithBytes(decryptor, test::kKey24, 24), 0);
    }
    // The underlying stream's content: `plain` encrypted.
    void StoreEncrypted(const Bytes& plain) {
        ByteString out;
        ASSERT_EQ(encryptor.Transform(out, plain.data(), plain.size()), 0);
        const auto* p = reinterpret_cast<const std::uint8_t*>(out.Text());
        file.data.assign(p, p + out.Length());
    }
    Bytes Decrypted() {
        ByteString out;
        EXPECT_EQ(decryptor.Transform(out, file.data.data(), file.data.size()), 0);
        const auto* p = reinterpret_cast<const std::uint8_t*>(out.Text());
        return Bytes(p, p + out.Length());
    }
    BlowfishEncryptor encryptor;
    BlowfishDecryptor decryptor;
    VectorStream file;
};

TEST_F(CipherStreamTest, WritePassesWholeBlocksInOneWriteAndKeepsTheRest) {
    CipherStream stream(&file, &encryptor, true);
    const Bytes plain = Sequence(24);
    std::uint32_t written = 0;
    ASSERT_EQ(stream.Write(plain.data(), 20, &written), 0);
    EXPECT_EQ(written, 20u);
    EXPECT_EQ(file.writeSizes, std::vector<std::uint32_t>({16}));
    EXPECT_EQ(stream.PendingLength(), 4u);
    ASSERT_EQ(stream.Write(plain.data() + 20, 4, nullptr), 0);
    EXPECT_EQ(file.writeSizes, std::vector<std::uint32_t>({16, 8}));
    EXPECT_EQ(ToHex(Decrypted()), ToHex(plain));
}

TEST_F(CipherStreamTest, ReadsInSmallPiecesWithCount) {
    const Bytes plain = Sequence(16);
    StoreEncrypted(plain);
    CipherStream stream(&file, &decryptor, false);
    Bytes back;
    for (std::uint32_t expected : {5u, 3u, 5u, 3u}) {
        std::uint8_t buffer[5];
        std::uint32_t got = 99;
        ASSERT_EQ(stream.Read(buffer, 5, &got), 0);
        ASSERT_EQ(got, expected);
        back.insert(back.end(), buffer, buffer + got);
    }
    EXPECT_EQ(ToHex(back), ToHex(plain));
    std::uint8_t buffer[5];
    std::uint32_t got = 99;
    EXPECT_EQ(stream.Read(buffer, 5, &got), rc::kEndOfData);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(stream.Read(buffer, 5, &got), rc::kEndOfData) << "the end stays the end";
}

TEST_F(CipherStreamTest, ReadsWithoutCountMustBeMetInFull) {
    const Bytes plain = Sequence(16);
    StoreEncrypted(plain);
    file.maxPerRead = 3;  // the underlying stream dribbles
    CipherStream stream(&file, &decryptor, false);
    std::uint8_t buffer[16];
    ASSERT_EQ(stream.Read(buffer, 12, nullptr), 0);
    EXPECT_EQ(ToHex(buffer, 12), ToHex(Bytes(plain.begin(), plain.begin() + 12)));
    EXPECT_EQ(stream.Read(buffer, 8, nullptr), rc::kEndOfData) << "only 4 bytes were left";
}

TEST_F(CipherStreamTest, RoundTripInOddPieces) {
    const Bytes plain = Sequence(8 * 37);
    {
        CipherStream writer(&file, &encryptor, true);
        std::size_t at = 0;
        for (std::size_t piece = 1; at < plain.size(); piece = piece % 13 + 1) {
            const std::size_t n = std::min(piece, plain.size() - at);
            ASSERT_EQ(writer.Write(plain.data() + at, static_cast<std::uint32_t>(n), nullptr), 0);
            at += n;
        }
        EXPECT_EQ(writer.PendingLength(), 0u);
    }
    ASSERT_EQ(file.data.size(), plain.size());
    CipherStream reader(&file, &decryptor, false);
    Bytes back;
    std::uint8_t buffer[11];
    std::uint32_t got = 0;
    ResultCode r = 0;
    for (;;) {
        r = reader.Read(buffer, sizeof(buffer), &got);
        if (r < 0) break;
        back.insert(back.end(), buffer, buffer + got);
    }
    EXPECT_EQ(r, rc::kEndOfData);
    EXPECT_EQ(ToHex(back), ToHex(plain));
}

TEST_F(CipherStreamTest, FinishWritesTheZeroFilledLastBlock) {
    const Bytes plain = Sequence(13);
    CipherStream stream(&file, &encryptor, true);
    ASSERT_EQ(stream.Write(plain.data(), 13, nullptr), 0);
    EXPECT_EQ(file.writeSizes, std::vector<std::uint32_t>({8}));
    ASSERT_EQ(stream.Finish(), 0);
    EXPECT_EQ(file.writeSizes, std::vector<std::uint32_t>({8, 8}));
    EXPECT_FALSE(stream.CanWrite());
    EXPECT_EQ(stream.Write(plain.data(), 8, nullptr), rc::kNotAvailable);
    Bytes expected = plain;
    expected.resize(16, 0);
    EXPECT_EQ(ToHex(Decrypted()), ToHex(expected));
}

TEST_F(CipherStreamTest, TruncatedCiphertextIsReportedOnceTheWholeBlocksAreRead) {
    StoreEncrypted(Sequence(16));
    file.data.resize(11);
    CipherStream stream(&file, &decryptor, false);
    std::uint8_t buffer[16];
    std::uint32_t got = 0;
    ASSERT_EQ(stream.Read(buffer, 16, &got), 0);
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(stream.Read(buffer, 16, &got), rc::kInvalidData);
    EXPECT_EQ(got, 0u);
}

TEST_F(CipherStreamTest, UnderlyingFailuresComeBackUnchanged) {
    const ResultCode readFault = MakeResult(0xE0010042);
    file.failWith = readFault;
    std::uint8_t buffer[8] = {};
    CipherStream reader(&file, &decryptor, false);
    EXPECT_EQ(reader.Read(buffer, 8, nullptr), readFault);

    CipherStream writer(&file, &encryptor, true);
    std::uint32_t written = 99;
    EXPECT_EQ(writer.Write(buffer, 8, &written), readFault);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(writer.PendingLength(), 0u) << "bytes not passed on are not kept either";
    file.failWith = 0;
    ASSERT_EQ(writer.Write(buffer, 8, nullptr), 0);
    EXPECT_EQ(file.writeSizes, std::vector<std::uint32_t>({8}));
}

// The underlying stream reports success but takes fewer bytes than given:
// part of the ciphertext is gone, so neither call may report success nor
// keep bytes that a retry would write a second time.
TEST_F(CipherStreamTest, ShortWritesOfTheUnderlyingStreamAreWriteFaults) {
    const Bytes plain = Sequence(11);
    file.maxPerWrite = 4;
    {
        CipherStream writer(&file, &encryptor, true);
        ASSERT_EQ(writer.Write(plain.data(), 3, nullptr), 0);
        std::uint32_t written = 99;
        EXPECT_EQ(writer.Write(plain.data() + 3, 8, &written), rc::kWriteFault);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(writer.PendingLength(), 0u);
    }
    {
        CipherStream writer(&file, &encryptor, true);
        ASSERT_EQ(writer.Write(plain.data(), 5, nullptr), 0);
        EXPECT_EQ(writer.Finish(), rc::kWriteFault);
        EXPECT_EQ(writer.PendingLength(), 0u);
    }
}

TEST_F(CipherStreamTest, ModesAndOpenState) {
    CipherStream reader(&file, &decryptor, false);
    CipherStream writer(&file, &encryptor, true);
    CipherStream detached(nullptr, &encryptor, true);
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_TRUE(reader.CanRead());
    EXPECT_FALSE(reader.CanWrite());
    EXPECT_TRUE(writer.CanWrite());
    EXPECT_FALSE(writer.CanRead());
    EXPECT_FALSE(detached.IsOpen());
    EXPECT_FALSE(detached.CanWrite());
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(writer.Read(buffer, 8, nullptr), rc::kNotAvailable);
    EXPECT_EQ(reader.Write(buffer, 8, nullptr), rc::kNotAvailable);
    EXPECT_TRUE(file.writeSizes.empty());
}

// A cipher that passes bytes through and whose final transform returns the
// partial block as it is: shows the partial-read result at the end.
class PassThroughCipher final : public BlockCipher {
public:
    ResultCode Transform(ByteString& out, const void* in, std::size_t length) override {
        return out.Assign(static_cast<const char*>(in), length);
    }
    std::uint32_t GetBlockSize() const override { return 8; }
};

TEST(CipherStreamEnd, PartialReadAtTheEnd) {
    VectorStream file;
    file.data = Sequence(12);
    PassThroughCipher cipher;
    CipherStream stream(&file, &cipher, false);
    std::uint8_t buffer[10];
    std::uint32_t got = 0;
    ASSERT_EQ(stream.Read(buffer, 10, &got), 0);
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(stream.Read(buffer, 10, &got), rc::kPartialRead);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(ToHex(buffer, 4), ToHex(Bytes(file.data.begin() + 8, file.data.end())));
    EXPECT_EQ(stream.Read(buffer, 10, &got), rc::kEndOfData);
}

}  // namespace
}  // namespace qor
