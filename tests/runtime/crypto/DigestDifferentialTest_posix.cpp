// Our digests against OpenSSL's for every short length and some long inputs.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

#include "CryptoTestSupport.h"
#include "runtime/crypto/HashProvider.h"

namespace qor {
namespace {

using test::Bytes;
using test::ToHex;

std::string OpenSslDigest(const EVP_MD* md, const Bytes& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &size, md, nullptr), 1);
    return ToHex(digest, size);
}

std::string OurDigest(HashProvider& hash, const Bytes& data) {
    std::uint8_t digest[20];
    hash.Init();
    hash.Update(data.data(), data.size());
    EXPECT_EQ(hash.Final(digest, sizeof(digest)), 0);
    return ToHex(digest, hash.GetDigestSize());
}

// Lengths 0..300 cover every padding position in several blocks; the long
// random inputs cover many blocks fed at once.
std::vector<Bytes> Inputs() {
    std::mt19937 random(20130517);
    std::vector<Bytes> inputs;
    for (std::size_t length = 0; length <= 300; ++length) {
        Bytes b(length);
        for (auto& x : b) x = static_cast<std::uint8_t>(random());
        inputs.push_back(std::move(b));
    }
    for (std::size_t length : {4095u, 65536u, 100003u, 1u << 20}) {
        Bytes b(length);
        for (auto& x : b) x = static_cast<std::uint8_t>(random());
        inputs.push_back(std::move(b));
    }
    return inputs;
}

TEST(DigestDifferential, Md5MatchesOpenSsl) {
    Md5HashProvider md5;
    for (const Bytes& input : Inputs()) {
        ASSERT_EQ(OurDigest(md5, input), OpenSslDigest(EVP_md5(), input)) << "length " << input.size();
    }
}

TEST(DigestDifferential, BothSha1FormsMatchOpenSsl) {
    Sha1HashProvider plain(&Sha1BlockPlain);
    Sha1HashProvider sse2(&Sha1BlockSse2);
    for (const Bytes& input : Inputs()) {
        const std::string expected = OpenSslDigest(EVP_sha1(), input);
        ASSERT_EQ(OurDigest(plain, input), expected) << "plain, length " << input.size();
        ASSERT_EQ(OurDigest(sse2, input), expected) << "SSE2, length " << input.size();
    }
}

}  // namespace
}  // namespace qor
