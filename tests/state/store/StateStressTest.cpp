// Several processes name one state file, so they share the lock named after
// it; no recording may be lost, however close together the writes come.
#include <gtest/gtest.h>

#include <map>

#include "StateTestSupport.h"
#include "runtime/strings/TextEncoding.h"
#include "state/StateFileLocation.h"
#include "state/StateStore.h"
#include "support/ChildProcess.h"
#include "support/NamedObjects.h"

namespace qor::test {
namespace {

// The helpers' shared lock outlives them; it is removed after the test.
class StateStressTest : public StateFileTest {
protected:
    void SetUp() override {
        StateFileTest::SetUp();
        WideString lockName;
        ASSERT_EQ(DeriveLockName(path_.Text(), lockName), 0);
        ByteString bytes;
        ASSERT_EQ(WideToBytes(lockName.Text(), lockName.Length(), TextEncoding::Utf8, bytes), 0);
        lockName_.assign(bytes.Text(), bytes.Length());
    }
    void TearDown() override {
        ForgetNamedMutex(lockName_);
        StateFileTest::TearDown();
    }

    std::string lockName_;
};

// Once with the file system's own times and once with times cut to whole
// seconds: then most saves share a last-write time with the one before, and
// only the other checks of a change can keep recordings from being lost.
class StateStressClocks : public StateStressTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StateStressClocks, ProcessesRecordingTogetherLoseNothing) {
    const bool wholeSeconds = GetParam();
    constexpr int kProcesses = 4;
    constexpr int kRecordings = 500;
    // UI actions switched on, so that a quarter of the recordings are actions.
    WriteBytes(file_, StateText({"<USAGE NEXT_CONNECTION=\"1\" DELAY=\"36000000000\" "
                                 "NEXT_UI_CONNECTION=\"2\" UI_DELAY=\"36000000000\" />"}));

    std::vector<ChildProcess> children(kProcesses);
    for (int p = 0; p < kProcesses; ++p) {
        std::vector<std::string> arguments = {file_.string(), std::to_string(p), std::to_string(kRecordings)};
        if (wholeSeconds) arguments.push_back("whole-seconds");
        ASSERT_TRUE(children[p].Start("state_stress_helper", arguments));
    }
    for (int p = 0; p < kProcesses; ++p) {
        std::uint32_t code = 0;
        ASSERT_TRUE(children[p].Wait(ChildProcess::kWaitForever, &code)) << "process " << p;
        EXPECT_EQ(code, 0u) << "process " << p;
    }

    // What each process records: recording i is a UI action when i % 4 == 3,
    // otherwise one more of the row with licence type i % 3.
    std::map<std::int32_t, std::int32_t> expectedRows;
    for (int i = 0; i < kRecordings; ++i) {
        if (i % 4 != 3) expectedRows[i % 3] += kProcesses;
    }
    StateStore store;
    ASSERT_EQ(store.LoadStateFile(path_.Text()), 0);
    std::map<std::int32_t, std::int32_t> rows;
    for (const auto& row : store.RegularMessages()) rows[row.first.licenseType] += row.second;
    EXPECT_EQ(store.RegularMessages().size(), 3u);
    EXPECT_EQ(rows, expectedRows);
    EXPECT_EQ(store.UiActions().size(), static_cast<std::size_t>(kProcesses * (kRecordings / 4)));
    EXPECT_EQ(store.NextConnection(), 1u);
}

INSTANTIATE_TEST_SUITE_P(FileClocks, StateStressClocks, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WholeSeconds" : "FileSystem"; });

}  // namespace
}  // namespace qor::test
