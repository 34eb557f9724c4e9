// Blowfish against OpenSSL's for keys of every length from 1 to 56 bytes; the
// published vectors only use 8-byte keys, while the storage key has 24.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include <random>

#include "CryptoTestSupport.h"
#include "runtime/crypto/Blowfish.h"

namespace qor {
namespace {

using test::Bytes;
using test::ToHex;

TEST(BlowfishDifferential, EveryKeyLengthMatchesOpenSsl) {
    std::mt19937 random(1993);
    for (int length = 1; length <= 56; ++length) {
        Bytes key(static_cast<std::size_t>(length));
        for (auto& b : key) b = static_cast<std::uint8_t>(random());
        Bytes plain(8);
        for (auto& b : plain) b = static_cast<std::uint8_t>(random());

        BF_KEY reference;
        BF_set_key(&reference, length, key.data());
        unsigned char expected[8];
        BF_ecb_encrypt(plain.data(), expected, &reference, BF_ENCRYPT);

        // OpenSSL reads the halves big-endian; this library little-endian.
        Bytes ours = plain;
        for (int half = 0; half < 8; half += 4) std::reverse(ours.begin() + half, ours.begin() + half + 4);
        BlowfishEncryptor encryptor;
        ASSERT_EQ(KeyWithBytes(encryptor, key.data(), key.size()), 0);
        encryptor.EncryptBlock(ours.data());
        for (int half = 0; half < 8; half += 4) std::reverse(ours.begin() + half, ours.begin() + half + 4);
        EXPECT_EQ(ToHex(ours), ToHex(expected, 8)) << "key length " << length;
    }
}

}  // namespace
}  // namespace qor
