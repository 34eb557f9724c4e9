// Stopping the worker while its exchange waits for a server that never
// answers. The stop ends the exchange in flight at once on both clients (see
// HttpExchangeStallTest) and keeps its row or UI batch queued.
#include <gtest/gtest.h>

#include "engine/ReportFixture.h"
#include "protocol/Reports.h"

namespace qor::test {
namespace {

TEST_F(Worker, StopEndsAHangingRowExchangeAndKeepsTheRow) {
    Record(1, u"A");
    Record(2, u"B");
    server_.Script(200, kOneDayAnswer);
    server_.ScriptStall();
    SaveSchedule(LocalNow() - 1, kNever);
    ASSERT_EQ(0, StartWorker(engine_));
    ASSERT_TRUE(server_.WaitForRequests(2, 10000));
    const long long stopMs = TimedStop();
    RecordProperty("stopMilliseconds", static_cast<int>(stopMs));
    EXPECT_LT(stopMs, 1000);
    EXPECT_TRUE(engine_.Worker().Finished());
    ASSERT_EQ(1u, engine_.Store().RegularMessages().size());
    EXPECT_EQ(2, engine_.Store().RegularMessages().begin()->first.licenseType);
    EXPECT_EQ(1u, RowsInFile());
}

TEST_F(Worker, StopEndsAHangingUiBatchAndKeepsIt) {
    ASSERT_EQ(0, EnqueueUiAction(engine_, 7));
    server_.ScriptStall();
    SaveSchedule(kNever, LocalNow() - 1);
    ASSERT_EQ(0, StartWorker(engine_));
    ASSERT_TRUE(server_.WaitForRequests(1, 10000));
    const long long stopMs = TimedStop();
    RecordProperty("stopMilliseconds", static_cast<int>(stopMs));
    EXPECT_LT(stopMs, 1000);
    EXPECT_EQ(1u, engine_.Store().UiActions().size());
    StateStore reread;
    LoadFileInto(reread);
    EXPECT_EQ(1u, reread.UiActions().size());
}

}  // namespace
}  // namespace qor::test
