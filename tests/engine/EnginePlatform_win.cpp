#include <gtest/gtest.h>

#include <windows.h>

#include "engine/OsVersion.h"
#include "protocol/TextHelpers.h"

namespace qor {
namespace {

TEST(OsTextPlatform, ReportsTheSystemVersionRecord) {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)));
    OsVersion version;
    ASSERT_EQ(0, QueryOsVersion(version));
    EXPECT_EQ(u"Windows", test::Str(version.name));
    EXPECT_EQ(static_cast<int>(info.dwMajorVersion), version.major);
    EXPECT_EQ(static_cast<int>(info.dwMinorVersion), version.minor);
    EXPECT_EQ(info.wProductType, version.kind);
    EXPECT_GE(version.kind, 1);
    EXPECT_LE(version.kind, 3);
    EXPECT_EQ(static_cast<int>(info.dwBuildNumber), version.build);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.szCSDVersion)), test::Str(version.detail));
}

}  // namespace
}  // namespace qor
