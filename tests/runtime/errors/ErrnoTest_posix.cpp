#include <gtest/gtest.h>

#include <cerrno>

#include "runtime/errors/ResultCode.h"

namespace qor {
namespace {

TEST(ResultFromErrno, MapsThroughTheWin32ErrorOfTheSameMeaning) {
    struct Case {
        int error;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0, 0},
        {ENOENT, 0xE001003Du},   // file not found
        {ENOTDIR, 0xE001003Eu},  // path not found
        {EACCES, 0xE0010058u},   // access denied
        {EPERM, 0xE0010058u},
        {ENOMEM, 0xE0010001u},   // out of memory
        {EEXIST, 0xE001004Fu},   // already exists
        {EINVAL, 0xE0010002u},   // invalid parameter
        {EBADF, 0xE001003Fu},    // invalid handle
        {ENOTSUP, 0xE0010054u},  // not supported
        {ECONNREFUSED, 0xE0010190u},
        {ENOSPC, 0xC0070070u},  // disk full has no library code
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(ResultFromErrno(c.error)), c.expected) << "errno " << c.error;
    }
}

TEST(ResultFromErrno, UnknownErrnoIsAGeneralFailure) {
    EXPECT_EQ(static_cast<std::uint32_t>(ResultFromErrno(12345)), 0xC007001Fu);
}

}  // namespace
}  // namespace qor
