// The endpoint reads requests that the library's own query, signature and
// exchange code produced, directly and through the proxy setting.
#include <gtest/gtest.h>

#include <string>

#include "protocol/HttpExchange.h"
#include "protocol/ReportQuery.h"
#include "protocol/Reports.h"
#include "report_endpoint/ReportDescription.h"
#include "runtime/streams/MemoryStream.h"
#include "state/StateStore.h"
#include "support/HttpTestServer.h"

namespace qor {
namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;

WideString Text(const char16_t* text) {
    WideString out;
    EXPECT_GE(out.Assign(text), 0);
    return out;
}

class ReportEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.SetDefaultAnswer(200, endpoint::ScheduleAnswer("7200", "7200"));
        ASSERT_TRUE(server_.Start());
    }

    // Sends a signed text the way the engine does and describes what arrived.
    endpoint::ReportDescription Send(const WideString& signedText, SeekableStream* body, bool viaProxy) {
        InternetHandle internet;
        WideString proxy;
        const std::string proxyText = server_.Host() + ":" + std::to_string(server_.Port());
        const std::u16string host = server_.HostWide();
        for (const char c : proxyText) EXPECT_GE(proxy.AppendUnit(static_cast<WideChar>(c)), 0);
        EXPECT_EQ(internet.Open(viaProxy ? proxy.Text() : nullptr), 0);
        ExchangeTarget target;
        target.internet = &internet;
        target.serverHost = viaProxy ? u"reports.invalid" : host.c_str();
        target.serverPort = viaProxy ? 80 : server_.Port();
        const std::size_t before = server_.Requests().size();
        result_ =
            ExchangeAndApply(target, store_, body != nullptr ? ReportKind::Ui : ReportKind::Event, signedText, body);
        const std::vector<test::RecordedRequest> requests = server_.Requests();
        EXPECT_EQ(requests.size(), before + 1);
        return requests.empty() ? endpoint::ReportDescription{} : endpoint::DescribeRequest(requests.back());
    }

    WideString SignedQuery(std::int32_t action, std::int32_t usage) {
        WideString signedText;
        EXPECT_EQ(BuildSignedQuery(identity_, signedText, Text(u"1"), Text(u"core%2Cviewer"), usage, action,
                                   Text(action == 0 ? u"" : u"started%20up")),
                  0);
        return signedText;
    }

    test::HttpTestServer server_;
    StateStore store_;
    ResultCode result_ = 0;
    WideString appId_ = Text(u"10");
    WideString version_ = Text(u"2.1");
    WideString machineId_ = Text(u"0123456789abcdef0123456789ABCDEF-0");
    WideString os_ = Text(u"Windows%20OS%206.1.1.7601%20");
    WideString marketing_ = Text(u"");
    QueryIdentity identity_{appId_, version_, machineId_, os_, marketing_};
};

TEST_F(ReportEndpointTest, ReadsRegularAndEventReportsDirectlyAndThroughTheProxy) {
    struct Case {
        bool viaProxy;
        std::int32_t action;
        const char* kind;
        const char* usage;
    };
    for (const Case& c : {Case{false, 0, "regular", "3"}, Case{true, 7, "event", "0"}}) {
        SCOPED_TRACE(c.kind);
        const endpoint::ReportDescription d = Send(SignedQuery(c.action, 3), nullptr, c.viaProxy);
        EXPECT_EQ(result_, 0);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.viaProxy, c.viaProxy);
        EXPECT_EQ(d.digest, endpoint::DigestVerdict::Verified);
        ASSERT_NE(d.Value("pid"), nullptr);
        EXPECT_EQ(*d.Value("pid"), "10");
        EXPECT_EQ(*d.Value("components"), "core,viewer");
        EXPECT_EQ(*d.Value("os"), "Windows OS 6.1.1.7601 ");
        EXPECT_EQ(*d.Value("usage"), c.usage);
        EXPECT_TRUE(d.keysAsSent);
        EXPECT_NE(endpoint::FormatDescription(d).find("digest verified"), std::string::npos);
        // The answer set the schedule: two hours for both delays.
        EXPECT_EQ(store_.Delay(), 7200 * kUnitsPerSecond);
        EXPECT_EQ(store_.UiDelay(), 7200 * kUnitsPerSecond);
    }
}

TEST_F(ReportEndpointTest, ReportsATamperedDigestAsBad) {
    WideString signedText = SignedQuery(0, 1);
    // The last digit of the digest changes; everything else stays.
    WideChar* last = const_cast<WideChar*>(signedText.Text()) + signedText.Length() - 1;
    *last = *last == u'0' ? u'1' : u'0';
    const endpoint::ReportDescription d = Send(signedText, nullptr, false);
    EXPECT_EQ(d.digest, endpoint::DigestVerdict::Bad);
    EXPECT_NE(endpoint::FormatDescription(d).find("digest BAD"), std::string::npos);
}

TEST_F(ReportEndpointTest, DecodesTheUiActionBatchOfAPost) {
    const std::int64_t epoch = 1700000000123LL * 10000;  // 100-ns units since 1970
    store_.SetUiDelay(3600 * kUnitsPerSecond);           // UI actions are off until a server turns them on
    ASSERT_EQ(store_.AddUiAction(epoch, 17), 0);
    ASSERT_EQ(store_.AddUiAction(epoch + 10000, 0x7FFF), 0);
    MemoryStream body;
    ASSERT_EQ(store_.SerializeUiActions(body), 0);
    ASSERT_GE(body.SetPosition(0, static_cast<std::uint32_t>(SeekOrigin::Begin)), 0);
    const endpoint::ReportDescription d = Send(SignedQuery(0, 0), &body, true);
    EXPECT_EQ(d.kind, "ui-actions");
    EXPECT_EQ(d.digest, endpoint::DigestVerdict::Verified);
    ASSERT_EQ(d.uiActions.size(), 2u);
    EXPECT_EQ(d.uiActions[0].actionId, 17u);
    EXPECT_EQ(d.uiActions[0].epochMilliseconds, 1700000000123LL);
    EXPECT_EQ(d.uiActions[1].actionId, 0x7FFFu);
    EXPECT_NE(endpoint::FormatDescription(d).find("batch of 2: 17@1700000000123 32767@1700000000124"),
              std::string::npos);
}

TEST(ReportDescription, NamesRequestsItCannotRead) {
    struct Case {
        const char* requestLine;
        const char* problem;
    };
    for (const Case& c : {Case{"GET /index.html HTTP/1.0", "no query"},
                          Case{"GET /?not*base64&z=00 HTTP/1.0", "query is not Base64"}}) {
        test::RecordedRequest request;
        request.requestLine = c.requestLine;
        const endpoint::ReportDescription d = endpoint::DescribeRequest(request);
        EXPECT_EQ(d.kind, "unreadable");
        EXPECT_EQ(d.problem, c.problem);
        EXPECT_NE(endpoint::FormatDescription(d).find("digest not checked"), std::string::npos);
    }
    // A signed text without "&z=" is read but its digest is missing.
    test::RecordedRequest unsigned_;
    unsigned_.requestLine = "GET /?dj0wMDAwMw== HTTP/1.0";
    const endpoint::ReportDescription d = endpoint::DescribeRequest(unsigned_);
    EXPECT_EQ(d.digest, endpoint::DigestVerdict::Missing);
    ASSERT_NE(d.Value("v"), nullptr);
    EXPECT_EQ(*d.Value("v"), "00003");
    EXPECT_FALSE(d.keysAsSent);
    EXPECT_NE(endpoint::FormatDescription(d).find("keys not as the library sends them"), std::string::npos);
}

}  // namespace
}  // namespace qor
