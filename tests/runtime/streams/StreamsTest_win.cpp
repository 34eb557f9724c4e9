// Windows only: the share bits of an open reach the system.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "runtime/streams/FileStream.h"
#include "support/SecondOpen_win.h"

namespace qor {
namespace {

TEST(WinFileStream, ShareBitsDecideWhoElseMayOpen) {
    test::TempDir dir;
    const std::u16string path = dir.Join(u"shared.bin");
    test::WriteFile(path, "x");
    struct Case {
        std::uint32_t access;
        std::uint32_t share;
        DWORD secondWriter;
        DWORD secondReader;
    };
    const Case cases[] = {
        {kAccessWrite, kShareRead, ERROR_SHARING_VIOLATION, ERROR_SUCCESS},
        {kAccessRead, kShareRead, ERROR_SHARING_VIOLATION, ERROR_SUCCESS},
        {kAccessRead, kShareRead | kShareWrite, ERROR_SUCCESS, ERROR_SUCCESS},
        {kAccessRead, kShareWrite, ERROR_SUCCESS, ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        FileStream f;
        ASSERT_EQ(OpenFileStream(nullptr, f, path.c_str(), kOpenExisting, c.access, c.share, 0), 0);
        EXPECT_EQ(test::SecondOpenError(path, GENERIC_WRITE), c.secondWriter) << c.access << " " << c.share;
        EXPECT_EQ(test::SecondOpenError(path, GENERIC_READ), c.secondReader) << c.access << " " << c.share;
    }
}

}  // namespace
}  // namespace qor
