// InitializeEngine on engine objects of this process: the state file it
// writes, the lock it shares, and a second call on a ready engine.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "engine/InitializeEngine.h"
#include "protocol/TextHelpers.h"

namespace qor {
namespace {

using test::Wide;

ResultCode Initialize(ReportEngine& engine, const std::u16string& statePath, const char16_t* appId) {
    EngineConfiguration c;
    c.statePath = Wide(statePath.c_str());
    c.appId = Wide(appId);
    const ResultCode r = engine.Configure(c);
    return r < 0 ? r : InitializeEngine(engine, c.appId, false);
}

TEST(InitializeEngine, WritesTheStateFileAndMakesTheEngineReady) {
    test::TempDir dir;
    const std::u16string path = dir.Join(u"state.xml");
    ReportEngine engine;
    ASSERT_EQ(0, Initialize(engine, path, u"120"));
    EXPECT_EQ(EngineState::Ready, engine.State());
    EXPECT_TRUE(test::Exists(path));
    EXPECT_TRUE(engine.EngineLock().HasHandle());
    EXPECT_TRUE(engine.Internet().IsOpen());
    EXPECT_GT(engine.MachineId().Length(), 33u);
    EXPECT_FALSE(engine.Store().ApplyAccessList());
}

// The ready engine keeps its lock, its state and its server; nothing is
// opened a second time.
TEST(InitializeEngine, ASecondCallOnAReadyEngineIsRefused) {
    test::TempDir dir;
    ReportEngine engine;
    ASSERT_EQ(0, Initialize(engine, dir.Join(u"state.xml"), u"120"));
    const std::u16string host(engine.ServerHost().Text(), engine.ServerHost().Length());
    EXPECT_EQ(rc::kEngineExists, InitializeEngine(engine, Wide(u"10"), true));
    EXPECT_EQ(EngineState::Ready, engine.State());
    EXPECT_EQ(host, std::u16string(engine.ServerHost().Text(), engine.ServerHost().Length()));
    EXPECT_FALSE(engine.Store().ApplyAccessList());
    EXPECT_FALSE(engine.Worker().Started());
}

// The second engine finds the lock that the first created, which counts as
// success.
TEST(InitializeEngine, EnginesOnOneStatePathShareTheLock) {
    test::TempDir dir;
    const std::u16string path = dir.Join(u"state.xml");
    ReportEngine first;
    ReportEngine second;
    ASSERT_EQ(0, Initialize(first, path, u"15"));
    ASSERT_EQ(0, Initialize(second, path, u"15"));
    EXPECT_EQ(std::u16string(first.LockName().Text(), first.LockName().Length()),
              std::u16string(second.LockName().Text(), second.LockName().Length()));
    EXPECT_TRUE(second.Store().ApplyAccessList());
}

}  // namespace
}  // namespace qor
