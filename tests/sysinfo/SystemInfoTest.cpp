// The system snapshot's predicates and processor classes.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/startup/RuntimeStartup.h"
#include "sysinfo/SystemInfo.h"

namespace qor {
namespace {

SystemInfoRecord Record(std::int32_t major, std::int32_t minor, std::uint8_t productType, ProcessorClass processor) {
    SystemInfoRecord r;
    r.versionKnown = 1;
    r.majorVersion = major;
    r.minorVersion = minor;
    r.productType = productType;
    r.processorClass = static_cast<std::uint32_t>(processor);
    r.processorClassKnown = 1;
    r.initialised = 1;
    return r;
}

TEST(SystemInfoPredicates, FollowVersionProductTypeAndProcessorClass) {
    constexpr auto x86 = ProcessorClass::X86;
    constexpr auto x64 = ProcessorClass::X64;
    constexpr auto ia64 = ProcessorClass::Itanium;
    const struct {
        const char* system;
        SystemInfoRecord info;
        bool xpClient, xpOrLater, server2003, vistaOrLater;
    } cases[] = {
        {"2000", Record(5, 0, 1, x86), false, false, false, false},
        {"XP", Record(5, 1, 1, x86), true, true, false, false},
        {"XP x64", Record(5, 2, 1, x64), true, true, false, false},
        {"Server 2003 x64", Record(5, 2, 3, x64), false, true, true, false},
        {"Server 2003", Record(5, 2, 3, x86), false, true, true, false},
        // Version 5.2 workstation counts as XP only on an x64 system.
        {"5.2 workstation x86", Record(5, 2, 1, x86), false, true, false, false},
        {"5.2 workstation Itanium", Record(5, 2, 1, ia64), false, true, false, false},
        {"XP on x64 class", Record(5, 1, 1, x64), false, true, false, false},
        {"Vista", Record(6, 0, 1, x86), false, true, false, true},
        {"10", Record(10, 0, 1, x64), false, true, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsXpClient(c.info), c.xpClient) << c.system;
        EXPECT_EQ(IsXpOrLater(c.info), c.xpOrLater) << c.system;
        EXPECT_EQ(IsServer2003Family(c.info), c.server2003) << c.system;
        EXPECT_EQ(IsVistaOrLater(c.info), c.vistaOrLater) << c.system;
    }
}

TEST(SystemInfoPredicates, AllFalseWhileTheVersionIsNotKnown) {
    for (SystemInfoRecord info : {Record(5, 1, 1, ProcessorClass::X86), Record(5, 2, 1, ProcessorClass::X64),
                                  Record(5, 2, 3, ProcessorClass::X86), Record(10, 0, 1, ProcessorClass::X64)}) {
        info.versionKnown = 0;
        EXPECT_FALSE(IsXpClient(info));
        EXPECT_FALSE(IsXpOrLater(info));
        EXPECT_FALSE(IsServer2003Family(info));
        EXPECT_FALSE(IsVistaOrLater(info));
    }
}

TEST(SystemInfo, ArchitectureNumbersGiveProcessorClasses) {
    const struct {
        std::uint16_t architecture;
        ProcessorClass expected;
    } cases[] = {{0, ProcessorClass::X86}, {9, ProcessorClass::X64},  {6, ProcessorClass::Itanium},
                 {5, ProcessorClass::X86}, {12, ProcessorClass::X86}, {0xFFFF, ProcessorClass::X86}};
    for (const auto& c : cases) EXPECT_EQ(ProcessorClassFromArchitecture(c.architecture), c.expected);
}

TEST(SystemInfo, StartupFillsTheRecordOnce) {
    ASSERT_EQ(RuntimeStartup(), 0);
    const SystemInfoRecord& info = GetSystemInfo();
    EXPECT_EQ(info.initialised, 1);
    EXPECT_EQ(info.processorClassKnown, 1u);
    EXPECT_EQ(info.revision, 0u);
    EXPECT_GE(info.processorClass, 1u);
    EXPECT_LE(info.processorClass, 3u);
    SystemInfoRecord before = info;
    ASSERT_EQ(RuntimeStartup(), 0);
    ASSERT_EQ(FillSystemInfo(), 0);
    EXPECT_EQ(std::memcmp(&before, &GetSystemInfo(), sizeof(before)), 0);
    RuntimeShutdown();
    RuntimeShutdown();
}

}  // namespace
}  // namespace qor
