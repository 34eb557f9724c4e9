#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/registry/RegKey.h"
#include "runtime/registry/RegistryTestSupport.h"
#include "support/AsciiText.h"

namespace qor {
namespace {

using test::AsciiNarrow;
using test::AsciiWide;

// Every test works below a key of its own under HKEY_CURRENT_USER, removed
// before and after.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::UseTestRegistryRoots();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        base_ = std::string("Software\\QorRegistryTest\\") + info->name();
        RemoveBase();
        ASSERT_EQ(0, key_.OpenOrCreate(AsciiWide(base_).Text()));
    }
    void TearDown() override {
        key_.Close();
        RemoveBase();
    }
    void RemoveBase() {
        RegKey root(regroot::kCurrentUser);
        root.DeleteSubkey(AsciiWide(base_).Text());
    }
    std::string Path(const std::string& below) const { return base_ + "\\" + below; }

    std::string base_;
    RegKey key_{regroot::kCurrentUser};
};

TEST_F(RegistryTest, OpenOrCreateMakesEveryMissingComponent) {
    RegKey a(key_);
    ASSERT_EQ(0, a.Create(u"A"));
    a.Close();
    RegKey c(key_);
    ASSERT_EQ(0, c.OpenOrCreate(u"A\\B\\C"));
    ASSERT_EQ(0, c.WriteText(u"v", u"x"));
    EXPECT_TRUE(test::UserKeyExistsOutside(Path("A\\B\\C")));
    EXPECT_EQ("REG_SZ x", test::UserValueOutside(Path("A\\B\\C"), "v"));
}

TEST_F(RegistryTest, FailedCreationRemovesWhatItCreatedAndKeepsWhatExisted) {
    RegKey a(key_);
    ASSERT_EQ(0, a.Create(u"A"));
    a.Close();
    // A key name longer than the system allows fails at the last component.
    const std::string tooLong(300, 'n');
    RegKey c(key_);
    EXPECT_LT(c.OpenOrCreate(AsciiWide("A\\B\\" + tooLong).Text()), 0);
    EXPECT_TRUE(test::UserKeyExistsOutside(Path("A")));
    EXPECT_FALSE(test::UserKeyExistsOutside(Path("A\\B")));
}

TEST_F(RegistryTest, RepeatedWow64NodeNamesCollapseToOne) {
    RegKey x(key_);
    ASSERT_EQ(0, x.OpenOrCreate(u"SOFTWARE\\Wow6432Node\\Wow6432Node\\X"));
    EXPECT_TRUE(test::UserKeyExistsOutside(Path("SOFTWARE\\Wow6432Node\\X")));
    EXPECT_FALSE(test::UserKeyExistsOutside(Path("SOFTWARE\\Wow6432Node\\Wow6432Node")));
}

TEST_F(RegistryTest, OpenReportsEveryMissingKeyAsNotFound) {
    RegKey missing(key_);
    EXPECT_EQ(rc::kNotFound, missing.Open(u"Missing"));
    EXPECT_EQ(rc::kNotFound, missing.Open(u"Missing\\Deeper"));
    RegKey invalid(0);
    EXPECT_EQ(rc::kInvalidHandle, invalid.Open(u"Software"));
}

TEST_F(RegistryTest, NamesMatchWithoutRegardToLetterCase) {
    RegKey made(key_);
    ASSERT_EQ(0, made.Create(u"MixedCase"));
    ASSERT_EQ(0, made.WriteText(u"Value", u"first"));
    ASSERT_EQ(0, made.WriteText(u"VALUE", u"second"));
    RegKey again(key_);
    ASSERT_EQ(0, again.Open(u"mixedcase"));
    WideString text;
    ASSERT_EQ(0, again.ReadText(u"value", text));
    EXPECT_EQ("second", AsciiNarrow(text));
    EXPECT_TRUE(test::UserKeyExistsOutside(Path("MixedCase")));
}

// Raw data written with a type, and what the text read gives back.
struct TextCase {
    const char* what;
    std::uint32_t type;
    std::string bytes;
    ResultCode result;
    std::string text;  // each unit's low byte
};

TEST_F(RegistryTest, TextReadsApplyTheTerminatorRules) {
    const TextCase cases[] = {
        {"terminated", regtype::kText, std::string("a\0b\0\0\0", 6), 0, "ab"},
        {"no terminator", regtype::kText, std::string("a\0b\0", 4), 0, "ab"},
        {"two terminators", regtype::kText, std::string("a\0b\0\0\0\0\0", 8), 0, std::string("ab\0", 3)},
        {"odd byte count", regtype::kExpandText, std::string("a\0b\0c", 5), 0, "ab"},
        {"empty", regtype::kText, std::string(), 0, ""},
        {"binary", regtype::kBinary, std::string("a\0\0\0", 4), rc::kWrongValueType, ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, key_.WriteValue(u"t", c.type, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())));
        WideString text;
        EXPECT_EQ(c.result, key_.ReadText(u"t", text));
        if (c.result == 0) {
            EXPECT_EQ(c.text, AsciiNarrow(text));
        }
    }
}

TEST_F(RegistryTest, ThirtyTwoBitReadsTakeFourBytesOnly) {
    struct Case {
        const char* what;
        std::uint32_t type;
        std::string bytes;
        ResultCode result;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"dword", regtype::kDword, std::string("\x78\x56\x34\x12", 4), 0, 0x12345678u},
        {"big endian", regtype::kDwordBigEndian, std::string("\x78\x56\x34\x12", 4), 0, 0x78563412u},
        {"binary of four bytes", regtype::kBinary, std::string("\x01\x02\x03\x04", 4), 0, 0u},
        {"qword", regtype::kQword, std::string("\x01\0\0\0\0\0\0\0", 8), rc::kWrongValueSize, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, key_.WriteValue(u"n", c.type, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())));
        std::uint32_t value = 0xFFFFFFFFu;
        EXPECT_EQ(c.result, key_.ReadUInt32(u"n", value));
        if (c.result == 0) {
            EXPECT_EQ(c.value, value);
        }
    }
    const std::uint32_t big = 0x12345678u;
    ASSERT_EQ(0, key_.WriteValue(u"big", regtype::kDwordBigEndian, &big, 4));
    EXPECT_EQ("REG_DWORD_BIG_ENDIAN", test::UserValueOutside(base_, "big").substr(0, 20));
    std::uint32_t value = 0;
    EXPECT_EQ(rc::kFileNotFound, key_.ReadUInt32(u"absent", value));
}

TEST_F(RegistryTest, ValueLongerThanTheFirstBufferIsReadWhole) {
    std::string long_text;
    for (int i = 0; i < 700; ++i) long_text += static_cast<char>('a' + i % 26);
    ASSERT_EQ(0, key_.WriteText(u"long", AsciiWide(long_text).Text()));
    WideString text;
    ASSERT_EQ(0, key_.ReadText(u"long", text));
    EXPECT_EQ(long_text, AsciiNarrow(text));
    EXPECT_EQ("REG_SZ " + long_text, test::UserValueOutside(base_, "long"));
}

TEST_F(RegistryTest, WriteThroughAKeyOpenedForReadingOpensAWriteHandle) {
    RegKey made(key_);
    ASSERT_EQ(0, made.Create(u"ReadOnly"));
    made.Close();
    RegKey reader(key_);
    ASSERT_EQ(0, reader.Open(u"ReadOnly"));
    ASSERT_EQ(0, reader.WriteText(u"w", u"written"));
    WideString text;
    ASSERT_EQ(0, reader.ReadText(u"w", text));
    EXPECT_EQ("written", AsciiNarrow(text));
    EXPECT_EQ("REG_SZ written", test::UserValueOutside(Path("ReadOnly"), "w"));
}

TEST_F(RegistryTest, DeleteSubkeyRemovesAWholeTree) {
    RegKey deep(key_);
    ASSERT_EQ(0, deep.OpenOrCreate(u"Tree\\One\\Two"));
    ASSERT_EQ(0, deep.WriteText(u"v", u"x"));
    deep.Close();
    RegKey side(key_);
    ASSERT_EQ(0, side.OpenOrCreate(u"Tree\\Side"));
    side.Close();
    EXPECT_EQ(0, key_.DeleteSubkey(u"Tree"));
    EXPECT_FALSE(test::UserKeyExistsOutside(Path("Tree")));
    EXPECT_TRUE(test::UserKeyExistsOutside(base_));
}

}  // namespace
}  // namespace qor
