#include <gtest/gtest.h>

#include <string>

#include "runtime/environment/Environment.h"
#include "runtime/folders/TestEnvironment.h"
#include "support/AsciiText.h"

namespace qor {
namespace {

using test::AsciiNarrow;

TEST(EnvironmentTest, ReadsAVariableAndAnswersAMissingOneWithAnEmptyValue) {
    test::SetVariable("QOR_ENV_TEST", "value");
    WideString out;
    EXPECT_EQ(0, ReadEnvironmentVariable(u"QOR_ENV_TEST", out));
    EXPECT_EQ("value", AsciiNarrow(out));
    // A value longer than the string's first storage.
    const std::string longValue(2000, 'v');
    test::SetVariable("QOR_ENV_TEST", longValue.c_str());
    WideString small;
    EXPECT_EQ(0, ReadEnvironmentVariable(u"QOR_ENV_TEST", small));
    EXPECT_EQ(longValue, AsciiNarrow(small));
    test::RemoveVariable("QOR_ENV_TEST");
    EXPECT_EQ(rc::kEnvironmentEmpty, ReadEnvironmentVariable(u"QOR_ENV_TEST", out));
    EXPECT_TRUE(out.IsEmpty());
}

TEST(EnvironmentTest, ExpandsKnownReferencesAndKeepsUnknownOnes) {
    test::SetVariable("QOR_ENV_A", "alpha");
    test::RemoveVariable("QOR_ENV_MISSING");
    WideString out;
    ASSERT_EQ(0, ExpandEnvironmentText(u"x\\%QOR_ENV_A%\\%QOR_ENV_MISSING%\\y", out));
    EXPECT_EQ("x\\alpha\\%QOR_ENV_MISSING%\\y", AsciiNarrow(out));
    // Longer than the first attempt's room.
    const std::string longValue(900, 'l');
    test::SetVariable("QOR_ENV_A", longValue.c_str());
    ASSERT_EQ(0, ExpandEnvironmentText(u"%QOR_ENV_A%%QOR_ENV_A%", out));
    EXPECT_EQ(longValue + longValue, AsciiNarrow(out));
    test::RemoveVariable("QOR_ENV_A");
}

}  // namespace
}  // namespace qor
