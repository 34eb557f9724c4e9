// The first-run recipe of docs/INTEGRATING.md, as written, on a new state
// file: the test endpoint receives the recorded report, with a verified
// digest, while the host waits, although the server's delay is an hour.
#include <gtest/gtest.h>

#include <string>

#include "TestFiles.h"
#include "api/ReportLibrary.h"
#include "report_endpoint/ReportDescription.h"
#include "support/HttpTestServer.h"
#include "tests/api/FirstRunRecipe.h"

namespace qor::test {
namespace {

// Far below the hour the server's NextCall asks for: the report goes out in
// the worker's first cycle or not before the next due time.
constexpr std::uint32_t kFirstCycleWaitMs = 30000;

TEST(FirstRunRecipe, SendsTheFirstReportAtOnce) {
    HttpTestServer server;
    server.SetDefaultAnswer(200, endpoint::ScheduleAnswer("3600", "3600"));
    ASSERT_TRUE(server.Start());
    TempDir dir;
    const std::u16string statePath = dir.Join(u"first-run.xml");

    const std::u16string proxyHost = server.HostWide();
    ASSERT_EQ(QORRL_OK, RunFirstRunRecipe(reinterpret_cast<const QorRLChar*>(statePath.c_str()),
                                          reinterpret_cast<const QorRLChar*>(proxyHost.c_str()), server.Port()));
    const bool arrived = server.WaitForRequests(1, kFirstCycleWaitMs);
    QorRLDestroy();
    ASSERT_TRUE(arrived) << "the first report did not go out in the worker's first cycle";

    const endpoint::ReportDescription report = endpoint::DescribeRequest(server.Requests().front());
    EXPECT_EQ(report.kind, "regular") << endpoint::FormatDescription(report);
    EXPECT_EQ(report.digest, endpoint::DigestVerdict::Verified) << endpoint::FormatDescription(report);
    ASSERT_NE(report.Value("components"), nullptr);
    EXPECT_EQ(*report.Value("components"), "core,viewer");
    ASSERT_NE(report.Value("usage"), nullptr);
    EXPECT_EQ(*report.Value("usage"), "1");
}

}  // namespace
}  // namespace qor::test
