#include <gtest/gtest.h>

#include <string>

#include "runtime/strings/Base64.h"
#include "runtime/strings/Hex.h"

namespace qor {
namespace {

std::u16string Str(const WideString& s) { return std::u16string(s.Text(), s.Length()); }

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        std::string bytes;
        const char16_t* text;
    };
    const Case cases[] = {{"", u""},
                          {"f", u"Zg=="},
                          {"fo", u"Zm8="},
                          {"foo", u"Zm9v"},
                          {"foob", u"Zm9vYg=="},
                          {"foobar", u"Zm9vYmFy"},
                          {"\xFF\xFE", u"//4="},
                          {std::string("\0\0\0", 3), u"AAAA"}};
    for (const Case& c : cases) {
        WideString out;
        ASSERT_EQ(Base64EncodeToString(c.bytes.data(), c.bytes.size(), out), 0);
        EXPECT_EQ(Str(out), c.text);
        ByteString back;
        ASSERT_EQ(Base64DecodeToBytes(out.Text(), out.Length(), back), 0);
        EXPECT_EQ(std::string(back.Text(), back.Length()), c.bytes);
    }
}

TEST(Base64, DecodingRefusesTextNoEncodingGives) {
    ByteString out;
    ASSERT_EQ(out.Assign("kept"), 0);
    for (const char16_t* bad : {u"Zm9v!", u"Z", u"Zm9vY", u"Zm 9v"}) {
        EXPECT_EQ(Base64DecodeToBytes(bad, std::char_traits<char16_t>::length(bad), out), rc::kInvalidParameter);
        EXPECT_EQ(std::string(out.Text()), "kept");
    }
}

TEST(Base64, CapacityCountsCharactersWithoutTheTerminator) {
    char16_t out[6] = u"#####";
    EXPECT_EQ(Base64Encode("foo", 3, out, 3), rc::kInsufficientBuffer);
    EXPECT_EQ(std::u16string(out), u"#####");
    EXPECT_EQ(Base64Encode("foo", 3, out, 4), 0);
    EXPECT_EQ(std::u16string(out), u"Zm9v");
    EXPECT_EQ(Base64Encode("", 0, out, 0), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(Base64EncodedLength(4), 8u);
}

TEST(Hex, LowercaseDigitsPerByte) {
    const unsigned char bytes[] = {0x00, 0x0F, 0xAB, 0xFF, 0x10};
    WideString out;
    ASSERT_EQ(BytesToHexString(bytes, sizeof bytes, out), 0);
    EXPECT_EQ(Str(out), u"000fabff10");
    ASSERT_EQ(BytesToHexString(bytes, 0, out), 0);
    EXPECT_EQ(out.Length(), 0u);

    char16_t small[4] = u"###";
    EXPECT_EQ(BytesToHex(bytes, 2, small, 4), rc::kInsufficientBuffer);
    EXPECT_EQ(small[0], 0);
}

}  // namespace
}  // namespace qor
