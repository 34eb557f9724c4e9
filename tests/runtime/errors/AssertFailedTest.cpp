#include <gtest/gtest.h>

#include <string>

#include "FaultReport.h"
#include "runtime/errors/AssertFailed.h"

namespace qor {
namespace {

constexpr int kFailingLine = __LINE__ + 1;
void FailACheck() { QOR_CHECK(1 + 1 == 3); }

TEST(AssertFailedDeathTest, AFailedCheckLeavesItsConditionFileAndLineForTheDebugger) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected =
        "check 1 \\+ 1 == 3 at .*tests/runtime/errors/AssertFailedTest\\.cpp:" + std::to_string(kFailingLine);
    EXPECT_DEATH(
        {
            test::ReportFailedCheckOnFault();
            FailACheck();
        },
        expected);
}

TEST(AssertFailedDeathTest, AFailedCheckEndsTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FailACheck(), "");
}

TEST(QorCheck, APassingCheckEvaluatesItsConditionOnceAndRecordsNothing) {
    int evaluations = 0;
    QOR_CHECK(++evaluations == 1);
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(LastFailedCheck(), nullptr);
}

}  // namespace
}  // namespace qor
