// What an ordinary user's process meets and the superuser's never does: a
// file of another user. The superuser may change any file's mode, so this
// test is skipped as root; tests/unprivileged runs the suite as an ordinary
// user and hands it such a file in QOR_TEST_FOREIGN_FILE.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/security/SecurityDescription.h"

namespace qor {
namespace {

TEST(PosixSecurityAsUser, ApplyRefusesToChangeAFileOfAnotherUser) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser may change the mode of any file";
    const char* foreign = std::getenv("QOR_TEST_FOREIGN_FILE");
    if (foreign == nullptr) GTEST_SKIP() << "no file of another user given in QOR_TEST_FOREIGN_FILE";

    struct stat before;
    ASSERT_EQ(stat(foreign, &before), 0);
    ASSERT_NE(before.st_uid, geteuid()) << "the given file must belong to another user";

    SecurityDescription description;
    ASSERT_EQ(AddWellKnownAce(description, kSidTypeUsers, kAllFileRights, kInheritToFilesAndDirectories), 0);
    const std::u16string path(foreign, foreign + std::strlen(foreign));  // an ASCII path
    NamedObject object;
    object.path = path.c_str();
    EXPECT_EQ(ApplyToNamedObject(description, object), rc::kAccessDenied);

    struct stat after;
    ASSERT_EQ(stat(foreign, &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

}  // namespace
}  // namespace qor
