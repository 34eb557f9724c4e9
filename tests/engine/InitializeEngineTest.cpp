// InitializeEngine on engine objects of this process: the state file it
// writes, the lock it shares, and a second call on a ready engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestFiles.h"
#include "engine/InitializeEngine.h"
#include "protocol/TextHelpers.h"
#include "runtime/trace/Trace.h"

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

std::string ReadAll(const std::u16string& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 1,002 rows whose 1,001st is refused (its start tag is over 1 MiB), so
// that the load stops after 1,000 rows.
std::string FileRefusedAfterItsThousandthRow() {
    std::string text = "<?xml version=\"1.0\" ?>\r\n<ROOT>\r\n"
                       "    <USAGE NEXT_CONNECTION=\"1\" DELAY=\"36000000000\" NEXT_UI_CONNECTION=\"2\" UI_DELAY=\"-1\" />\r\n";
    for (int i = 1; i <= 1002; ++i) {
        const std::string components = i == 1001 ? std::string(2 << 20, 'c') : "row" + std::to_string(i);
        text += "    <REGULAR_MESSAGE ELEMENT_COUNT=\"1\" APP_ID=\"120\" LICENSE_TYPE=\"" + std::to_string(i) +
                "\" COMPONENTS=\"" + components + "\" PRODUCT_VERSION=\"1\" />\r\n";
    }
    return text + "</ROOT>\r\n";
}

// A load that stops part-way leaves the file as it was: writing back what
// was read would drop the refused row and every row after it for good. The
// trace says so. A file unreadable from its first element is rewritten as a
// new state, as before.
TEST(InitializeEngine, KeepsAFileWhoseLoadStoppedPartWay) {
    const struct {
        const char* name;
        std::string content;
        bool kept;
    } cases[] = {
        {"refused after 1,000 rows", FileRefusedAfterItsThousandthRow(), true},
        {"not XML from its start", "garbage\r\n", false},
        {"refused at its first row", "<ROOT><REGULAR_MESSAGE COMPONENTS=\"caf\xE9\"/></ROOT>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::u16string path = dir.Join(u"state.xml");
        const std::u16string tracePath = dir.Join(u"trace.log");
        test::WriteFile(path, c.content);
        StartTrace(Wide(tracePath.c_str()).Text());
        ReportEngine engine;
        EXPECT_EQ(0, Initialize(engine, path, u"120"));
        StopTrace();
        EXPECT_EQ(EngineState::Ready, engine.State());
        const std::string after = ReadAll(path);
        const bool traced = ReadAll(tracePath).find("init state file kept") != std::string::npos;
        if (c.kept) {
            EXPECT_TRUE(after == c.content) << "the file was rewritten with " << after.size() << " bytes";
            EXPECT_TRUE(traced);
        } else {
            EXPECT_EQ(0u, after.find("<?xml version=\"1.0\" ?>\r\n<ROOT>\r\n    <USAGE "));
            EXPECT_EQ(std::string::npos, after.find("REGULAR_MESSAGE"));
            EXPECT_FALSE(traced);
        }
    }
}

}  // namespace
}  // namespace qor
