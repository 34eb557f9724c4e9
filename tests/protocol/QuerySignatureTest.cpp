#include <gtest/gtest.h>

#include <string>

#include "QorBuildSettings.h"
#include "protocol/QueryEngine.h"
#include "protocol/QuerySignature.h"
#include "protocol/ReportQuery.h"
#include "runtime/strings/TextEncoding.h"
#include "support/IndependentVerifier.h"

namespace qor {
namespace {

using test::QueryEngine;
using test::Str;
using test::Wide;

std::string Ascii(const WideString& text) {
    std::string out;
    for (std::size_t i = 0; i < text.Length(); ++i) {
        EXPECT_LT(text[i], 0x80) << "the signed text is ASCII";
        out.push_back(static_cast<char>(text[i]));
    }
    return out;
}

std::string AnsiOf(const WideString& text) {
    ByteString bytes;
    if (text.Length() != 0) {
        EXPECT_EQ(0, WideToBytes(text.Text(), text.Length(), TextEncoding::Ansi, bytes));
    }
    return std::string(bytes.Text(), bytes.Length());
}

// Checks a signed text with the independent verifier and returns the query
// bytes it carries.
std::string Verify(const WideString& signedText) {
    const std::string text = Ascii(signedText);
    const std::size_t z = text.find("&z=");
    EXPECT_NE(std::string::npos, z) << text;
    if (z == std::string::npos) return {};
    const std::string base64 = text.substr(0, z);
    const std::string digest = text.substr(z + 3);
    EXPECT_EQ(std::string::npos,
              base64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="));
    EXPECT_EQ(40u, digest.size());
    EXPECT_EQ(std::string::npos, digest.find_first_not_of("0123456789abcdef"));
    EXPECT_EQ(test::Sha1Hex(base64 + settings::kSigningText), digest) << test::VerifierName();
    const auto decoded = test::DecodeBase64(base64);
    EXPECT_TRUE(decoded.has_value()) << base64;
    return decoded.value_or(std::string());
}

// An unpaired surrogate in the query becomes the code page's replacement
// character, as for every other character the code page cannot hold.
TEST(SignReportQuery, UnpairedSurrogateIsReplacedNotRefused) {
    const WideString query = Wide(u"a=x\xDC00y");
    WideString signedText;
    ASSERT_EQ(0, SignReportQuery(query, signedText));
    EXPECT_EQ(AnsiOf(Wide(u"a=x\xFFFDy")), Verify(signedText));
}

TEST(IndependentVerifier, KnowsTheStandardVectors) {
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", test::Sha1Hex("abc"));
    EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", test::Sha1Hex(""));
    EXPECT_EQ("84983e441c3bd26ebaae4aa1f95129e5e54670f1",
              test::Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
    EXPECT_EQ("foobar", test::DecodeBase64("Zm9vYmFy").value_or("?"));
    EXPECT_EQ("fooba", test::DecodeBase64("Zm9vYmE=").value_or("?"));
    EXPECT_EQ("foob", test::DecodeBase64("Zm9vYg==").value_or("?"));
}

struct PaddingCase {
    std::u16string query;
    std::u16string expected;
};

// ANSI lengths with remainders 0, 1 and 2 modulo 3.
const PaddingCase kPadding[] = {
    {u"v=00003&lic=", u"dj0wMDAwMyZsaWM9"},
    {u"v=00003&lic=1", u"dj0wMDAwMyZsaWM9MQ=="},
    {u"v=00003&lic=12", u"dj0wMDAwMyZsaWM9MTI="},
};

class SignaturePadding : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(SignaturePadding, Base64BlockIsPaddedAndVerifiable) {
    const PaddingCase& c = GetParam();
    WideString signedText;
    ASSERT_EQ(0, SignReportQuery(Wide(c.query), signedText));
    const std::u16string text = Str(signedText);
    EXPECT_EQ(c.expected + u"&z=", text.substr(0, c.expected.size() + 3));
    EXPECT_EQ(test::Narrow(c.query), Verify(signedText));
}

INSTANTIATE_TEST_SUITE_P(Remainders, SignaturePadding, ::testing::ValuesIn(kPadding));

TEST(QuerySignature, SignedReportQueryDecodesToTheQuery) {
    QueryEngine q;
    WideString query;
    ASSERT_EQ(0, BuildReportQuery(q.engine.Identity(), query, Wide(u"3"), Wide(u"core"), 2, 0, Wide(u"")));
    WideString signedText;
    ASSERT_EQ(0, BuildSignedQuery(q.engine.Identity(), signedText, Wide(u"3"), Wide(u"core"), 2, 0, Wide(u"")));
    EXPECT_EQ(AnsiOf(query), Verify(signedText));
}

TEST(QuerySignature, ExpiryPairIsInsideTheSignedBlock) {
    QueryEngine q;
    WideString query;
    ASSERT_EQ(0, BuildReportQuery(q.engine.Identity(), query, Wide(u"3"), Wide(u""), 0, 4, Wide(u"x")));
    for (int flag : {1, 0}) {
        WideString signedText;
        ASSERT_EQ(0, BuildSignedQueryWithExpiry(q.engine.Identity(), signedText, Wide(u"3"), Wide(u""), 0, 4,
                                                Wide(u"x"), flag));
        EXPECT_EQ(AnsiOf(query) + (flag ? "&exp=1" : "&exp=0"), Verify(signedText));
        // No readable pair follows the block: the only "&" is the digest's.
        EXPECT_EQ(Str(signedText).find(u'&'), Str(signedText).rfind(u'&'));
    }
}

TEST(QuerySignature, OneChangedCharacterChangesBlockAndDigest) {
    WideString a, b;
    ASSERT_EQ(0, SignReportQuery(Wide(u"v=00003&lic=1"), a));
    ASSERT_EQ(0, SignReportQuery(Wide(u"v=00003&lic=2"), b));
    const std::u16string ta = Str(a), tb = Str(b);
    const std::size_t za = ta.find(u"&z="), zb = tb.find(u"&z=");
    EXPECT_NE(ta.substr(0, za), tb.substr(0, zb));
    EXPECT_NE(ta.substr(za), tb.substr(zb));
}

TEST(QuerySignature, InputAndOutputMayBeOneString) {
    WideString text = Wide(u"v=00003&lic=12");
    WideString separate;
    ASSERT_EQ(0, SignReportQuery(text, separate));
    ASSERT_EQ(0, SignReportQuery(text, text));
    EXPECT_EQ(Str(separate), Str(text));
}

TEST(QuerySignature, EmptyQuerySignsTheEmptyBlock) {
    WideString signedText;
    ASSERT_EQ(0, SignReportQuery(WideString(), signedText));
    EXPECT_EQ(0u, Str(signedText).find(u"&z="));
    EXPECT_EQ("", Verify(signedText));
}

TEST(QuerySignature, SigningTextNeverLeavesTheLibrary) {
    QueryEngine q;
    std::u16string secret;
    for (const char* p = settings::kSigningText; *p; ++p) secret.push_back(static_cast<char16_t>(*p));
    ASSERT_EQ(39u, secret.size());
    WideString query, signedText, withExpiry;
    ASSERT_EQ(0, BuildReportQuery(q.engine.Identity(), query, Wide(u"1"), Wide(u""), 1, 0, Wide(u"")));
    ASSERT_EQ(0, BuildSignedQuery(q.engine.Identity(), signedText, Wide(u"1"), Wide(u""), 1, 0, Wide(u"")));
    ASSERT_EQ(0,
              BuildSignedQueryWithExpiry(q.engine.Identity(), withExpiry, Wide(u"1"), Wide(u""), 1, 0, Wide(u""), 1));
    for (const WideString* out : {&query, &signedText, &withExpiry}) {
        const std::u16string text = Str(*out);
        EXPECT_EQ(std::u16string::npos, text.find(secret));
        // Nor any long piece of it, readable or inside the decoded block.
        EXPECT_EQ(std::u16string::npos, text.find(secret.substr(0, 12)));
        EXPECT_EQ(std::u16string::npos, text.find(secret.substr(27)));
    }
    const std::string decoded = Verify(withExpiry);
    EXPECT_EQ(std::string::npos, decoded.find(std::string(settings::kSigningText).substr(0, 12)));
}

struct ExpiryCase {
    int flag;
    const char16_t* pair;
};

// Only the low 8 bits of the flag count.
const ExpiryCase kExpiry[] = {{0, u"&exp=0"}, {1, u"&exp=1"}, {0x100, u"&exp=0"}, {0x1FF, u"&exp=1"}, {-1, u"&exp=1"}};

class ExpiryFlag : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(ExpiryFlag, AppendsThePairAfterTheQuery) {
    WideString query = Wide(u"v=00003&usage=0");
    ASSERT_EQ(0, AppendExpiryFlag(query, GetParam().flag));
    EXPECT_EQ(u"v=00003&usage=0" + std::u16string(GetParam().pair), Str(query));
}

INSTANTIATE_TEST_SUITE_P(LowBits, ExpiryFlag, ::testing::ValuesIn(kExpiry));

}  // namespace
}  // namespace qor
