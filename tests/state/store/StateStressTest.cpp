// Several processes name one state file, so they share the lock named after
// it; no recording may be lost, however close together the writes come.
#include <gtest/gtest.h>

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

TEST_F(StateStressTest, ProcessesRecordingTogetherLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kRecordings = 500;
    // UI actions switched on, so that a quarter of the recordings are actions.
    WriteBytes(file_, StateText({"<USAGE NEXT_CONNECTION=\"1\" DELAY=\"36000000000\" "
                                 "NEXT_UI_CONNECTION=\"2\" UI_DELAY=\"36000000000\" />"}));

    std::vector<ChildProcess> children(kProcesses);
    for (int p = 0; p < kProcesses; ++p) {
        ASSERT_TRUE(children[p].Start("state_stress_helper", {file_.string(), std::to_string(p),
                                                              std::to_string(kRecordings)}));
    }
    for (int p = 0; p < kProcesses; ++p) {
        std::uint32_t code = 0;
        ASSERT_TRUE(children[p].Wait(ChildProcess::kWaitForever, &code)) << "process " << p;
        EXPECT_EQ(code, 0u) << "process " << p;
    }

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
