#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "runtime/folders/KnownFolders.h"
#include "runtime/native/SystemBasics.h"
#include "runtime/native/SystemSnapshot.h"
#include "runtime/startup/LoadedModule.h"
#include "runtime/startup/RuntimeStartup.h"
#include "runtime/startup/StartupTestSupport.h"
#include "support/AsciiText.h"

namespace qor {
namespace {

using test::AsciiNarrow;

TEST(StartupTest, SecondStartupChangesNothing) {
    ASSERT_GE(RuntimeStartup(), 0);
    const SystemBasics basics = GetSystemBasics();
    const SystemInfoRecord info = GetSystemInfo();
    WideString folder;
    const ResultCode folderResult = GetKnownFolder(kCommonAppDataFolder, folder);
    EXPECT_NE(0u, basics.pageSize);
    EXPECT_NE(0u, basics.processorCount);

    ASSERT_GE(RuntimeStartup(), 0);
    EXPECT_EQ(0, std::memcmp(&basics, &GetSystemBasics(), sizeof(basics)));
    EXPECT_EQ(0, std::memcmp(&info, &GetSystemInfo(), sizeof(info)));
    WideString again;
    EXPECT_EQ(folderResult, GetKnownFolder(kCommonAppDataFolder, again));
    EXPECT_EQ(AsciiNarrow(folder), AsciiNarrow(again));
    RuntimeShutdown();
    RuntimeShutdown();
}

TEST(StartupTest, FailedLoadIsWhatALaterLookupReports) {
    LoadedModule module;
    const ResultCode failure = LoadModule(module, u"qor-no-such-library.dll");
    ASSERT_LT(failure, 0);
    std::atomic<void*> slot{nullptr};
    EXPECT_EQ(failure, GetModuleProc(module, test::kSystemLibraryExport, slot));
    EXPECT_EQ(nullptr, slot.load());
    EXPECT_EQ(rc::kInvalidParameter, LoadModule(module, nullptr));
    EXPECT_EQ(rc::kInvalidParameter, GetModuleProc(module, test::kSystemLibraryExport, slot));
}

TEST(StartupTest, LoadedModuleGivesItsExports) {
    LoadedModule module;
    ASSERT_EQ(0, LoadSystemModule(module, test::kSystemLibrary));
    std::atomic<void*> slot{nullptr};
    ASSERT_EQ(0, GetModuleProc(module, test::kSystemLibraryExport, slot));
    EXPECT_NE(nullptr, slot.load());
    EXPECT_LT(GetModuleProc(module, "QorNoSuchExport", slot), 0);
    // A failed load keeps the module held before but reports its failure.
    EXPECT_LT(LoadModule(module, u"qor-no-such-library.dll"), 0);
    EXPECT_NE(nullptr, module.handle.load());
    ASSERT_EQ(0, LoadModule(module, test::kSystemLibrary));
    EXPECT_EQ(0, GetModuleProc(module, test::kSystemLibraryExport, slot));
}

}  // namespace
}  // namespace qor
