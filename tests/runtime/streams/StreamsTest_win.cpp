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
        FileAccess access;
        FileShare share;
        DWORD secondWriter;
        DWORD secondReader;
    };
    const Case cases[] = {
        {FileAccess::Write, FileShare::Read, ERROR_SHARING_VIOLATION, ERROR_SUCCESS},
        {FileAccess::Read, FileShare::Read, ERROR_SHARING_VIOLATION, ERROR_SUCCESS},
        {FileAccess::Read, FileShare::Read | FileShare::Write, ERROR_SUCCESS, ERROR_SUCCESS},
        {FileAccess::Read, FileShare::Write, ERROR_SUCCESS, ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        FileStream f;
        ASSERT_EQ(OpenFileStream(nullptr, f, path.c_str(), FileDisposition::OpenExisting, c.access, c.share), 0);
        EXPECT_EQ(test::SecondOpenError(path, GENERIC_WRITE), c.secondWriter) << Bits(c.access) << " " << Bits(c.share);
        EXPECT_EQ(test::SecondOpenError(path, GENERIC_READ), c.secondReader) << Bits(c.access) << " " << Bits(c.share);
    }
}

}  // namespace
}  // namespace qor
