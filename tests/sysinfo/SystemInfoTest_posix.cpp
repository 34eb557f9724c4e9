// Linux: the snapshot comes from uname; it holds no Windows version, so
// every predicate answers false, and the processor class follows the machine.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstring>

#include "runtime/startup/RuntimeStartup.h"
#include "sysinfo/SystemInfo.h"

namespace qor {
namespace {

TEST(SystemInfoLinux, FromUname) {
    ASSERT_EQ(RuntimeStartup(), 0);
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const SystemInfoRecord& info = GetSystemInfo();
    EXPECT_EQ(info.versionKnown, 0u);
    EXPECT_EQ(info.majorVersion, std::atoi(names.release));
    EXPECT_FALSE(IsXpClient());
    EXPECT_FALSE(IsXpOrLater());
    EXPECT_FALSE(IsServer2003Family());
    EXPECT_FALSE(IsVistaOrLater());
    if (std::strcmp(names.machine, "x86_64") == 0) {
        EXPECT_EQ(GetProcessorClass(), ProcessorClass::X64);
        EXPECT_TRUE(Is64BitSystem());
    }
    RuntimeShutdown();
}

}  // namespace
}  // namespace qor
