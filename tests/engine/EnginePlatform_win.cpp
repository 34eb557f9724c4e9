#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "TestFiles.h"
#include "engine/InitializeEngine.h"
#include "engine/OsVersion.h"
#include "protocol/TextHelpers.h"
#include "support/AccessListText_win.h"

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

// The lock that initialisation creates carries the engine mutex's list, which
// lets every user of the machine wait on it and release it; a lock created
// without it would have the creator's default list.
TEST(EngineLockPlatform, InitialisationCreatesTheLockOpenToEveryone) {
    test::TempDir dir;
    ReportEngine engine;
    EngineConfiguration c;
    c.statePath = test::Wide(dir.Join(u"state.xml").c_str());
    c.appId = test::Wide(u"120");
    ASSERT_EQ(0, engine.Configure(c));
    ASSERT_EQ(0, InitializeEngine(engine, c.appId, false));

    std::wstring name = L"Global\\";
    name.append(reinterpret_cast<const wchar_t*>(engine.LockName().Text()), engine.LockName().Length());
    const HANDLE opened = OpenMutexW(READ_CONTROL, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr) << GetLastError();
    const std::string list = test::KernelObjectAccessListText(opened);
    CloseHandle(opened);
    EXPECT_EQ(list, "D:(A;OICI;0x1f0001;;;WD)");
}

}  // namespace
}  // namespace qor
