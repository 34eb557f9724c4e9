#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "CryptoTestSupport.h"
#include "runtime/crypto/Crc32.h"
#include "runtime/crypto/HashProvider.h"

namespace qor {
namespace {

using test::ToHex;

std::string DigestHex(HashProvider& hash, const void* data, std::size_t length) {
    std::uint8_t digest[32] = {};
    hash.Init();
    hash.Update(data, length);
    EXPECT_EQ(hash.Final(digest, sizeof(digest)), 0);
    return ToHex(digest, hash.GetDigestSize());
}

std::string DigestHex(HashProvider& hash, const std::string& text) { return DigestHex(hash, text.data(), text.size()); }

struct KnownAnswer {
    const char* message;
    const char* digest;
};

// RFC 1321, appendix A.5.
const KnownAnswer kMd5Vectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// FIPS 180 examples, plus the empty message.
const KnownAnswer kSha1Vectors[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "a49b2446a02c645bf419f995b67091253a04a259"},
};

TEST(Md5HashProvider, KnownAnswers) {
    Md5HashProvider md5;
    for (const auto& v : kMd5Vectors) EXPECT_EQ(DigestHex(md5, v.message), v.digest) << '"' << v.message << '"';
}

class Sha1Forms : public ::testing::TestWithParam<Sha1BlockFunction> {
protected:
    void SetUp() override {
        if (GetParam() == &Sha1BlockSse2 && !ProcessorHasSse2()) GTEST_SKIP() << "no SSE2";
    }
};

TEST_P(Sha1Forms, KnownAnswers) {
    Sha1HashProvider sha1(GetParam());
    for (const auto& v : kSha1Vectors) EXPECT_EQ(DigestHex(sha1, v.message), v.digest) << '"' << v.message << '"';
}

TEST_P(Sha1Forms, MillionA) {
    Sha1HashProvider sha1(GetParam());
    const std::string thousand(1000, 'a');
    sha1.Init();
    for (int i = 0; i < 1000; ++i) sha1.Update(thousand.data(), thousand.size());
    std::uint8_t digest[20];
    ASSERT_EQ(sha1.Final(digest, sizeof(digest)), 0);
    EXPECT_EQ(ToHex(digest, 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

INSTANTIATE_TEST_SUITE_P(Both, Sha1Forms, ::testing::Values(&Sha1BlockPlain, &Sha1BlockSse2),
                         [](const auto& info) { return info.param == &Sha1BlockPlain ? "Plain" : "Sse2"; });

TEST(HashProvider, NamesAndSizes) {
    Md5HashProvider md5;
    Sha1HashProvider sha1;
    EXPECT_EQ(std::u16string(md5.GetName()), u"MD5");
    EXPECT_EQ(md5.GetDigestSize(), 16u);
    EXPECT_EQ(std::u16string(sha1.GetName()), u"SHA1");
    EXPECT_EQ(sha1.GetDigestSize(), 20u);
}

// Feeding the same message in pieces that straddle block boundaries in every
// way must give the one-call digest.
TEST(HashProvider, PiecewiseUpdatesMatchOneCall) {
    std::string message;
    for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 7 + 3);
    Md5HashProvider md5;
    Sha1HashProvider sha1;
    HashProvider* hashes[] = {&md5, &sha1};
    for (HashProvider* hash : hashes) {
        const std::string whole = DigestHex(*hash, message);
        for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 129u}) {
            hash->Reset();
            for (std::size_t at = 0; at < message.size(); at += piece) {
                hash->Update(message.data() + at, std::min(piece, message.size() - at));
            }
            std::uint8_t digest[20];
            ASSERT_EQ(hash->Final(digest, sizeof(digest)), 0);
            EXPECT_EQ(ToHex(digest, hash->GetDigestSize()), whole) << "pieces of " << piece;
        }
    }
}

TEST(HashProvider, FinalTwiceGivesSameDigestAndShortBufferIsRefused) {
    Md5HashProvider md5;
    Sha1HashProvider sha1;
    HashProvider* hashes[] = {&md5, &sha1};
    for (HashProvider* hash : hashes) {
        const std::uint32_t size = hash->GetDigestSize();
        hash->Init();
        hash->Update("abc", 3);
        std::uint8_t small[32];
        std::memset(small, 0xCC, sizeof(small));
        EXPECT_EQ(hash->Final(small, size - 1), rc::kInsufficientBuffer);
        for (std::uint8_t b : small) ASSERT_EQ(b, 0xCC) << "nothing may be written";
        // The refused call did not finalise: more input still counts.
        hash->Update("d", 1);
        std::uint8_t first[32], second[32];
        ASSERT_EQ(hash->Final(first, size), 0);
        ASSERT_EQ(hash->Final(second, size), 0);
        EXPECT_EQ(ToHex(first, size), ToHex(second, size));
        Md5HashProvider freshMd5;
        Sha1HashProvider freshSha1;
        HashProvider& fresh = size == 16 ? static_cast<HashProvider&>(freshMd5) : freshSha1;
        EXPECT_EQ(ToHex(first, size), DigestHex(fresh, "abcd"));
    }
}

// The signing input passes through a provider on the stack: once the provider
// is gone, no eight bytes of it may remain in the provider's storage, whatever
// the message's length leaves in the last block.
template <typename Provider>
void ExpectNoResidueAfterDestruction() {
    const std::string secret = "S3cr3t-signing-text-S3cr3t-signing-text-and-its-Base64-query-input";
    for (std::size_t length : {std::size_t{20}, std::size_t{63}, secret.size()}) {
        alignas(Provider) unsigned char storage[sizeof(Provider)];
        auto* hash = new (storage) Provider;
        hash->Update(secret.data(), length);
        std::uint8_t digest[32];
        ASSERT_EQ(hash->Final(digest, sizeof(digest)), 0);
        hash->~Provider();
        const std::string left(reinterpret_cast<const char*>(storage), sizeof(storage));
        for (std::size_t at = 0; at + 8 <= length; ++at)
            EXPECT_EQ(left.find(secret.substr(at, 8)), std::string::npos) << "length " << length << " at " << at;
    }
}

TEST(HashProvider, DestructionLeavesNoDigestedBytes) {
    ExpectNoResidueAfterDestruction<Md5HashProvider>();
    ExpectNoResidueAfterDestruction<Sha1HashProvider>();
}

TEST(Sha1Block, SelectedFormIsOneOfTheTwo) {
    const Sha1BlockFunction selected = Sha1SelectedBlockFunction();
    EXPECT_TRUE(selected == &Sha1BlockPlain || selected == &Sha1BlockSse2);
    if (ProcessorHasSse2()) {
        EXPECT_EQ(selected, &Sha1BlockSse2);
    }
}

TEST(Crc32, KnownValues) {
    struct Case {
        const char* text;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x00000000},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {"id77", 0x000E0152},
    };
    for (const auto& c : cases) EXPECT_EQ(Crc32OfBytes(c.text, std::strlen(c.text)), c.crc) << c.text;
}

TEST(Crc32, ContinuesAcrossCalls) {
    const char* text = "123456789";
    EXPECT_EQ(Crc32Update(Crc32Update(0, text, 4), text + 4, 5), 0xCBF43926u);
}

// The CRC bit by bit, from its definition.
std::uint32_t BitwiseCrc32(const unsigned char* bytes, std::size_t length) {
    std::uint32_t value = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        value ^= bytes[i];
        for (int k = 0; k < 8; ++k) value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    }
    return ~value;
}

// Every length, start and split over the steps that take several bytes at
// once, against the definition.
TEST(Crc32, EqualsTheDefinitionAtEveryLengthStartAndSplit) {
    unsigned char bytes[64];
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i * 151 + 7);
    for (std::size_t start = 0; start < 8; ++start)
        for (std::size_t length = 0; start + length <= sizeof bytes; ++length) {
            const std::uint32_t expected = BitwiseCrc32(bytes + start, length);
            ASSERT_EQ(Crc32OfBytes(bytes + start, length), expected) << start << " " << length;
            for (std::size_t split = 0; split <= length; ++split)
                ASSERT_EQ(Crc32Update(Crc32Update(0, bytes + start, split), bytes + start + split, length - split),
                          expected)
                    << start << " " << length << " " << split;
        }
}

}  // namespace
}  // namespace qor
