// Several processes record into one state file under the shared named lock;
// no recording may be lost, however close together the writes come.
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "StateTestSupport.h"
#include "state/StateStore.h"

namespace qor::test {
namespace {

using StateStressTest = StateFileTest;

TEST_F(StateStressTest, ProcessesRecordingTogetherLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kRecordings = 500;
    // UI actions switched on, so that a quarter of the recordings are actions.
    WriteBytes(file_, StateText({"<USAGE NEXT_CONNECTION=\"1\" DELAY=\"36000000000\" "
                                 "NEXT_UI_CONNECTION=\"2\" UI_DELAY=\"36000000000\" />"}));
    const std::string lockName = "qor_state_stress_" + dir_.filename().string();

    std::vector<ChildProcess> children(kProcesses);
    for (int p = 0; p < kProcesses; ++p) {
        ASSERT_TRUE(StartHelper("state_stress_helper",
                                {file_.string(), lockName, std::to_string(p), std::to_string(kRecordings)},
                                children[p]));
    }
    for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(WaitForChild(children[p]), 0) << "process " << p;

    StateStore store;
    ASSERT_EQ(store.LoadStateFile(path_.Text()), 0);
    std::int64_t total = 0;
    for (const auto& row : store.RegularMessages()) total += row.second;
    const int uiPerProcess = kRecordings / 4;
    EXPECT_EQ(store.RegularMessages().size(), 3u);
    EXPECT_EQ(total, kProcesses * (kRecordings - uiPerProcess));
    EXPECT_EQ(store.UiActions().size(), static_cast<std::size_t>(kProcesses * uiPerProcess));
    EXPECT_EQ(store.NextConnection(), 1u);
}

}  // namespace
}  // namespace qor::test
