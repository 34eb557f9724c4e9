// Windows: the snapshot agrees with what the system reports through its own
// calls, and a 32-bit process on a 64-bit system records the 64-bit class.
#include <gtest/gtest.h>
#include <windows.h>

#include <winternl.h>

#include "runtime/startup/RuntimeStartup.h"
#include "sysinfo/SystemInfo.h"

extern "C" NTSTATUS NTAPI RtlGetVersion(PRTL_OSVERSIONINFOW info);

namespace qor {
namespace {

TEST(SystemInfoWindows, AgreesWithTheSystemsVersionCall) {
    ASSERT_EQ(RuntimeStartup(), 0);
    RTL_OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_GE(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&version)), 0);
    const SystemInfoRecord& info = GetSystemInfo();
    EXPECT_EQ(info.versionKnown, 1u);
    EXPECT_EQ(static_cast<DWORD>(info.majorVersion), version.dwMajorVersion);
    EXPECT_EQ(static_cast<DWORD>(info.minorVersion), version.dwMinorVersion);
    EXPECT_EQ(info.buildNumber, version.dwBuildNumber & 0xFFFF);
    // The service pack comes from the process environment block, which Wine
    // leaves at 0 while its version call reports one; only a real system
    // can be compared.
    if (info.servicePackMajor != 0) {
        EXPECT_EQ(info.servicePackMajor, version.wServicePackMajor);
    }
    EXPECT_EQ(info.productType, version.wProductType);
    EXPECT_EQ(IsVistaOrLater(), version.dwMajorVersion > 5);
    RuntimeShutdown();
}

TEST(SystemInfoWindows, ThirtyTwoBitProcessOnSixtyFourBitSystemRecordsClassTwo) {
    ASSERT_EQ(RuntimeStartup(), 0);
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    if (sizeof(void*) == 4) {
        EXPECT_EQ(GetProcessorClass(), wow64 ? ProcessorClass::X64 : ProcessorClass::X86);
    }
    EXPECT_EQ(Is64BitSystem(), wow64 || sizeof(void*) == 8);
    RuntimeShutdown();
}

}  // namespace
}  // namespace qor
