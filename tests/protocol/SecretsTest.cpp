// No copy of a secret is left in freed memory: this program's heap functions
// scan every block the library releases (ReleasedBlockScan).
#include <gtest/gtest.h>

#include <string>

#include "QorBuildSettings.h"
#include "engine/ReportEngine.h"
#include "machineid/StorageKey.h"
#include "protocol/QuerySignature.h"
#include "protocol/ReleasedBlockScan.h"
#include "runtime/crypto/Blowfish.h"
#include "runtime/crypto/CipherStream.h"
#include "runtime/streams/MemoryStream.h"

namespace qor {
namespace {

// A text as the library may hold it: narrow bytes or UTF-16 units.
std::vector<std::string> BothForms(const std::string& text) {
    std::string wide;
    for (char c : text) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    return {text, wide};
}

class ReleasedSecrets : public ::testing::Test {
protected:
    void TearDown() override { test::StopWatchingReleasedBlocks(); }
};

TEST_F(ReleasedSecrets, SigningLeavesNoCopyOfTheSigningText) {
    test::WatchReleasedBlocksFor(BothForms(settings::kSigningText));
    // Short and long queries: the inputs to the digest then live in blocks
    // of different sizes.
    for (const std::size_t length : {0u, 5u, 200u, 5000u}) {
        WideString query;
        for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(0, query.AppendUnit(static_cast<WideChar>(u'a' + i % 26)));
        WideString signedQuery;
        ASSERT_EQ(0, SignReportQuery(query, signedQuery));
        ASSERT_EQ(0, SignReportQuery(signedQuery, signedQuery));  // in place
    }
    EXPECT_EQ(0u, test::ReleasedBlocksHoldingAPattern());
}

TEST_F(ReleasedSecrets, TheEngineLeavesNoCopyOfTheProxyPassword) {
    const std::string shortPassword = "proxy-pw-0123456789";  // beyond the inline storage
    const std::string longPassword = "a much longer proxy password, long enough for the heap";
    std::vector<std::string> patterns = BothForms(shortPassword);
    for (std::string& p : BothForms(longPassword)) patterns.push_back(std::move(p));
    test::WatchReleasedBlocksFor(patterns);
    {
        ReportEngine engine;
        for (const std::string& password : {shortPassword, longPassword}) {
            EngineConfiguration c;
            c.useProxy = true;
            ASSERT_EQ(0, c.proxyHost.Assign(u"proxyhost"));
            const std::u16string wide(password.begin(), password.end());
            ASSERT_EQ(0, c.proxyPassword.Assign(wide.c_str()));
            ASSERT_EQ(0, engine.Configure(c));  // a second configuration replaces the first
        }
    }
    EXPECT_EQ(0u, test::ReleasedBlocksHoldingAPattern());
}

TEST_F(ReleasedSecrets, TheCipherLeavesNoCopyOfTheStorageKey) {
    test::WatchReleasedBlocksFor(BothForms(std::string(settings::kStorageKey, sizeof(settings::kStorageKey) - 1)));
    {
        BlowfishEncryptor cipher;
        ASSERT_EQ(0, KeyWithStorageKey(cipher));
        MemoryStream memory;
        CipherStream stream(&memory, &cipher, true);
        ASSERT_EQ(0, stream.Write("some plain text", 15, nullptr));
        ASSERT_EQ(0, stream.Finish());
    }
    EXPECT_EQ(0u, test::ReleasedBlocksHoldingAPattern());
}

}  // namespace
}  // namespace qor
