#include <gtest/gtest.h>

#include "runtime/strings/Compare.h"

namespace qor {
namespace {

TEST(CompareOrdinal, ComparesLittleEndianByteImages) {
    struct Case {
        std::u16string a;
        std::u16string b;
        int result;
    };
    const Case cases[] = {
        {u"\u0100", u"\u00FF", -1},                              // low bytes 0x00 < 0xFF decide first
        {u"\u00FF", u"\u0100", 1},  {u"\u0201", u"\u0102", -1},  // 0x01 < 0x02 although 0x0201 > 0x0102
        {u"abc", u"abd", -1},       {u"ab", u"abc", -1},        {u"abc", u"ab", 1}, {u"abc", u"abc", 0}, {u"", u"", 0},
        {u"B", u"a", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareOrdinal(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.result);
    }
    // A fixed prefix: the first 8 units of a device path.
    EXPECT_EQ(CompareOrdinal(u"\\Device\\HarddiskVolume1", 8, u"\\Device\\", kToTerminator), 0);
    EXPECT_EQ(CompareOrdinal(u"10", kToTerminator, u"100", kToTerminator), -1);
}

TEST(CompareNoCase, FoldsDifferingUnits) {
    struct Case {
        std::u16string a;
        std::u16string b;
        bool exact;
        int result;
    };
    const Case cases[] = {
        {u"abc", u"ABC", false, 0},       {u"abc", u"ABC", true, 1},
        {u"abc", u"ABD", false, -1},      {u"_", u"a", false, 1},  // 'a' folds to 'A' (0x41), below '_' (0x5F)
        {u"_", u"a", true, -1},           {u"\u00E9t\u00E9", u"\u00C9T\u00C9", false, 0},
        {u"\u03B1", u"\u0391", false, 0}, {u"ab", u"ABC", false, -1},
        {u"abcd", u"ABC", false, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareNoCase(c.a.data(), c.a.size(), c.b.data(), c.b.size(), c.exact), c.result);
    }
    EXPECT_EQ(CompareNoCase(u"Hello", kToTerminator, u"hELLO", kToTerminator), 0);
}

}  // namespace
}  // namespace qor
