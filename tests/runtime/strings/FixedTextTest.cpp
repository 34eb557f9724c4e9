#include <gtest/gtest.h>

#include <string>

#include "runtime/strings/FixedText.h"

namespace qor {
namespace {

TEST(FixedText, CopyIntoABoundedArray) {
    struct Case {
        const char16_t* text;
        std::size_t count;
        std::size_t capacity;
        ResultCode result;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"abc", kToTerminator, 0, rc::kInvalidParameter, u"######"},
        {u"abc", kToTerminator, 3, rc::kInsufficientBuffer, u""},
        {u"abc", kToTerminator, 4, 0, u"abc"},
        {u"abc", 2, 3, 0, u"ab"},
        {u"", kToTerminator, 1, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        char16_t array[7] = u"######";
        std::size_t length = 99;
        EXPECT_EQ(CopyTextBounded(array, c.capacity, c.text, c.count, &length), c.result);
        EXPECT_EQ(std::u16string(array), c.expected);
        EXPECT_EQ(length, c.result == 0 ? std::u16string(c.expected).size() : 0u);
    }
    char bytes[4] = "##";
    EXPECT_EQ(CopyTextBounded(bytes, sizeof bytes, "xyz"), 0);
    EXPECT_EQ(std::string(bytes), "xyz");
    EXPECT_EQ(CopyTextBounded(bytes, sizeof bytes, "wxyz"), rc::kInsufficientBuffer);
    EXPECT_EQ(bytes[0], 0);
}

TEST(FixedText, CopyAPrefix) {
    struct Case {
        std::size_t n;
        std::size_t capacity;
        ResultCode result;
        const char16_t* expected;
    };
    const Case cases[] = {{2, 3, 0, u"ab"},
                          {3, 4, 0, u"abc"},
                          {3, 3, rc::kInsufficientBuffer, u""},
                          {4, 8, rc::kInvalidParameter, u"#######"},
                          {0, 1, 0, u""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        char16_t array[8] = u"#######";
        EXPECT_EQ(CopyTextPrefix(array, c.capacity, u"abc", c.n), c.result);
        EXPECT_EQ(std::u16string(array), c.expected);
    }
}

TEST(FixedText, AppendWithAndWithoutADescriptor) {
    char16_t array[6] = u"ab";
    FixedText target{2, 6, array};
    EXPECT_EQ(AppendTextBounded(target, u"cd"), 0);
    EXPECT_EQ(target.length, 4u);
    EXPECT_EQ(std::u16string(array), u"abcd");
    // "e" and the terminator fill the array exactly; one more does not fit.
    EXPECT_EQ(AppendTextBounded(target, u"ef"), rc::kInsufficientBuffer);
    EXPECT_EQ(target.length, 4u);
    EXPECT_EQ(std::u16string(array), u"abcd");
    EXPECT_EQ(AppendTextBounded(target, u"e"), 0);
    EXPECT_EQ(std::u16string(array), u"abcde");

    FixedText full{6, 6, array};
    EXPECT_EQ(AppendTextBounded(full, u"x"), rc::kNoTerminator);
    FixedText none{0, 0, array};
    EXPECT_EQ(AppendTextBounded(none, u"x"), rc::kInvalidParameter);

    // Without a descriptor the insertion point is the first zero.
    char16_t plain[5] = u"ab";
    EXPECT_EQ(AppendTextBounded(plain, 5, u"cd"), 0);
    EXPECT_EQ(std::u16string(plain), u"abcd");
    EXPECT_EQ(AppendTextBounded(plain, 5, u"e"), rc::kInsufficientBuffer);
    char16_t noZero[3] = {u'x', u'y', u'z'};
    EXPECT_EQ(AppendTextBounded(noZero, 3, u""), rc::kNoTerminator);
    EXPECT_EQ(AppendTextBounded(plain, 0, u""), rc::kInvalidParameter);
}

TEST(FixedText, UpperCaseCopy) {
    char16_t out[16];
    std::size_t length = 0;
    ASSERT_EQ(UpcaseTextBounded(u"abc-\u00E9\u03B1z", kToTerminator, out, 16, &length), 0);
    EXPECT_EQ(std::u16string(out), u"ABC-\u00C9\u0391Z");
    EXPECT_EQ(length, 7u);

    // In place.
    char16_t same[] = u"mixed Case";
    ASSERT_EQ(UpcaseTextBounded(same, kToTerminator, same, sizeof same / 2, &length), 0);
    EXPECT_EQ(std::u16string(same), u"MIXED CASE");

    EXPECT_EQ(UpcaseTextBounded(u"abc", 3, out, 3, &length), rc::kInsufficientBuffer);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(UpcaseTextBounded(u"abc", 3, out, 0, &length), rc::kInvalidParameter);

    // Limits: 0xFFFE units of source and of capacity.
    std::u16string longText(0xFFFF, u'a');
    std::u16string big(0x10000, u'#');
    EXPECT_EQ(UpcaseTextBounded(longText.data(), 0xFFFF, &big[0], 0xFFFE, &length), rc::kUpcaseTooLong);
    EXPECT_EQ(UpcaseTextBounded(longText.data(), 10, &big[0], 0xFFFF, &length), rc::kUpcaseTooLong);
    // A text longer than one system counted string is upper-cased whole.
    ASSERT_EQ(UpcaseTextBounded(longText.data(), 0xFFFD, &big[0], 0xFFFE, &length), 0);
    EXPECT_EQ(length, 0xFFFDu);
    EXPECT_EQ(big.substr(0, 0xFFFD), std::u16string(0xFFFD, u'A'));
    EXPECT_EQ(big[0xFFFD], 0);
}

TEST(FixedText, FindFirstAndLastUnit) {
    const char16_t* text = u"banana";
    EXPECT_EQ(FindFirstUnit(text, kToTerminator, u'a'), text + 1);
    EXPECT_EQ(FindLastUnit(text, kToTerminator, u'a'), text + 5);
    EXPECT_EQ(FindFirstUnit(text, kToTerminator, u'x'), nullptr);
    EXPECT_EQ(FindLastUnit(text, kToTerminator, u'x'), nullptr);
    // The count bounds the search.
    EXPECT_EQ(FindFirstUnit(text, 1, u'a'), nullptr);
    EXPECT_EQ(FindLastUnit(text, 4, u'a'), text + 3);
    EXPECT_EQ(FindLastUnit(text, 0, u'b'), nullptr);
}

}  // namespace
}  // namespace qor
