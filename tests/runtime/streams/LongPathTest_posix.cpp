// POSIX systems have no short names: the long form is the path itself.
#include <gtest/gtest.h>

#include <string>

#include "runtime/streams/LongPath.h"

namespace qor {
namespace {

TEST(PosixLongPath, NoShortNames) {
    WideString out;
    ASSERT_EQ(ToLongPath(u"/tmp/PROGRA~1/x", out), 0);
    EXPECT_EQ(std::u16string(out.Text(), out.Length()), u"/tmp/PROGRA~1/x");
    EXPECT_EQ(ToLongPath(u"", out), rc::kInvalidParameter);
}

}  // namespace
}  // namespace qor
