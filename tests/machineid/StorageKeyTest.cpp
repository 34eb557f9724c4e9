#include <gtest/gtest.h>

#include "QorBuildSettings.h"
#include "machineid/StorageKey.h"
#include "runtime/crypto/CryptoTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::ToHex;

Bytes ToBytes(const ByteString& s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.Text());
    return Bytes(p, p + s.Length());
}

TEST(StorageKey, IsTheConfiguredKeyAndRoundTrips) {
    BlowfishEncryptor encryptor;
    BlowfishDecryptor decryptor;
    ASSERT_EQ(KeyWithStorageKey(encryptor), 0);
    ASSERT_EQ(KeyWithStorageKey(decryptor), 0);
    BlowfishEncryptor explicitKey;
    ASSERT_EQ(KeyWithBytes(explicitKey, settings::kStorageKey, 24), 0);
    Bytes plain(40);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 37);
    ByteString a, b, back;
    ASSERT_EQ(encryptor.Transform(a, plain.data(), plain.size()), 0);
    ASSERT_EQ(explicitKey.Transform(b, plain.data(), plain.size()), 0);
    EXPECT_TRUE(a == b);
    EXPECT_NE(ToHex(ToBytes(a)), ToHex(plain));
    ASSERT_EQ(decryptor.Transform(back, a.Text(), a.Length()), 0);
    EXPECT_EQ(ToHex(ToBytes(back)), ToHex(plain));
}

}  // namespace
}  // namespace qor
