#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "state/StateFileLocation.h"

namespace qor {
namespace {

TEST(LockName, PosixPathsKeepTheirSlashes) {
    WideString name;
    ASSERT_EQ(DeriveLockName(u"/tmp/a b.c/state file.xml", name), 0);
    EXPECT_EQ(std::u16string(name.Text(), name.Length()), u"/tmp/a_b_c/state_file_xml");
}

TEST(LockName, RelativePathsAreMadeAbsolute) {
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof(saved)), nullptr);
    ASSERT_EQ(chdir("/tmp"), 0);
    WideString relative, absolute;
    const ResultCode a = DeriveLockName(u"./sub/../state.xml", relative);
    const ResultCode b = DeriveLockName(u"/tmp/state.xml", absolute);
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 0);
    EXPECT_EQ(std::u16string(relative.Text(), relative.Length()), u"/tmp/state_xml");
    EXPECT_EQ(relative, absolute);
}

}  // namespace
}  // namespace qor
