#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/ExchangeFixture.h"
#include "runtime/streams/MemoryStream.h"
#include "runtime/sync/Clock.h"
#include "state/StateStore.h"

namespace qor {
namespace {

using test::ExchangeFixture;
using test::RecordedRequest;

constexpr std::int64_t kSecond = 10000000;

// Headers that the platform clients add of their own; anything else would be
// an extra header of the library.
bool IsClientHeader(const std::string& name, bool post) {
    for (const char* allowed : {"Host", "User-Agent", "Connection", "Proxy-Connection", "Cache-Control", "Pragma"}) {
        if (name == allowed) return true;
    }
    return post && name == "Content-Length";
}

class HttpExchange : public ExchangeFixture {};

TEST_F(HttpExchange, RequestOnTheWireForGetAndPost) {
    ConnectDirectly();
    std::string bodyBytes;
    for (int i = 0; i < 256; ++i) bodyBytes.push_back(static_cast<char>(i));
    bodyBytes += "\r\n\r\nNextCall=1";
    // A GET after the POST as well: one session serves every request, and
    // nothing of the POST (method, body) may be left for the next one.
    for (const bool post : {false, true, false}) {
        SCOPED_TRACE(post ? "POST" : "GET");
        server.Script(200, "NextCall=7200");
        MemoryStream body;
        ASSERT_EQ(0, body.Write(bodyBytes.data(), static_cast<std::uint32_t>(bodyBytes.size()), nullptr));
        ASSERT_EQ(0, body.SetPosition(0, 0));
        ASSERT_EQ(0, Exchange(post ? &body : nullptr));
    }
    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(3u, requests.size());
    const std::string path = std::string("/?") + test::kSignedText;
    EXPECT_EQ("GET " + path + " HTTP/1.0", requests[0].requestLine);
    EXPECT_EQ("POST " + path + " HTTP/1.0", requests[1].requestLine);
    EXPECT_EQ("GET " + path + " HTTP/1.0", requests[2].requestLine);
    for (const RecordedRequest& request : requests) {
        const bool post = request.Method() == "POST";
        SCOPED_TRACE(request.requestLine);
        ASSERT_NE(nullptr, request.Header("Host"));
        EXPECT_EQ(server.Host() + ":" + std::to_string(server.Port()), *request.Header("Host"));
        ASSERT_NE(nullptr, request.Header("User-Agent"));
        EXPECT_EQ("Pelorus", *request.Header("User-Agent"));
        for (const auto& header : request.headers) {
            EXPECT_TRUE(IsClientHeader(header.first, post)) << header.first << ": " << header.second;
        }
        EXPECT_EQ(nullptr, request.Header("Proxy-Authorization"));
    }
    EXPECT_EQ("", requests[0].body);
    EXPECT_EQ(bodyBytes, requests[1].body);
    EXPECT_EQ("", requests[2].body);
    EXPECT_EQ(nullptr, requests[2].Header("Content-Length"));
    ASSERT_NE(nullptr, requests[1].Header("Content-Length"));
    EXPECT_EQ(std::to_string(bodyBytes.size()), *requests[1].Header("Content-Length"));
}

// Schedule values before each answer, distinct from every value an answer
// can set.
constexpr std::int64_t kPriorDelay = 5 * 3600 * kSecond;
constexpr std::int64_t kPriorUiDelay = 6 * 3600 * kSecond;
constexpr std::uint64_t kPriorNext = 123456789;
constexpr std::uint64_t kPriorNextUi = 987654321;
constexpr std::int64_t kUnchanged = -2;
constexpr std::int64_t kSwitchedOff = -1;

struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    ResultCode expected;
    std::int64_t delaySeconds;    // kUnchanged: the prior values stay
    std::int64_t uiDelaySeconds;  // kUnchanged, or kSwitchedOff
};

std::string Filler(std::size_t bytes) { return std::string(bytes, 'x'); }

std::vector<AnswerCase> AnswerCases() {
    return {
        {"NextCall=7200", 200, "NextCall=7200", 0, 7200, kUnchanged},
        {"short delay raised to one hour", 200, "NextCall=60", 0, 3600, kUnchanged},
        {"zero raised to one hour", 200, "NextCall=0", 0, 3600, kUnchanged},
        {"no digits read as zero", 200, "NextCall=abc", 0, 3600, kUnchanged},
        {"UI delay raised to one hour", 200, "NextUICall=30\r\nNextCall=86400", 0, 86400, 3600},
        {"more than ten days switches UI off", 200, "NextCall=7200&NextUICall=864001", 0, 7200, kSwitchedOff},
        {"exactly ten days kept", 200, "NextCall=7200&NextUICall=864000", 0, 7200, 864000},
        {"NextUICall alone", 200, "NextUICall=7200", rc::kNoNextCall, kUnchanged, kUnchanged},
        {"digits that fit", 200, "NextCall=99999999999", 0, 999999999, kUnchanged},
        {"204 with an empty body", 204, "", rc::kNoNextCall, kUnchanged, kUnchanged},
        {"404 is refused", 404, "NextCall=7200", rc::kHttpStatus, kUnchanged, kUnchanged},
        {"500 is refused", 500, "NextCall=7200", rc::kHttpStatus, kUnchanged, kUnchanged},
        {"NextCall after byte 4096", 200, Filler(5000 - 13) + "NextCall=7200", 0, 7200, kUnchanged},
        {"exactly 1 MiB", 200, "NextCall=7200" + Filler(1024 * 1024 - 13), 0, 7200, kUnchanged},
        {"2 MiB is a failed read", 200, "NextCall=7200" + Filler(2 * 1024 * 1024 - 13), rc::kAnswerReadFailed,
         kUnchanged, kUnchanged},
    };
}

TEST_F(HttpExchange, AnswerCasesSetTheSchedule) {
    ConnectDirectly();
    StateStore& store = engine.Store();
    for (const AnswerCase& c : AnswerCases()) {
        SCOPED_TRACE(c.name);
        store.SetDelay(kPriorDelay);
        store.SetUiDelay(kPriorUiDelay);
        store.SetNextConnection(kPriorNext);
        store.SetNextUiConnection(kPriorNextUi);
        ASSERT_EQ(0, store.AddUiAction(1000, 7));
        server.Script(c.status, c.body);

        std::uint64_t before = 0, after = 0;
        ASSERT_EQ(0, GetLocalTimeNow(&before));
        EXPECT_EQ(c.expected, Exchange());
        ASSERT_EQ(0, GetLocalTimeNow(&after));

        if (c.delaySeconds == kUnchanged) {
            EXPECT_EQ(kPriorDelay, store.Delay());
            EXPECT_EQ(kPriorNext, store.NextConnection());
        } else {
            EXPECT_EQ(c.delaySeconds * kSecond, store.Delay());
            EXPECT_GE(store.NextConnection(), before + store.Delay());
            EXPECT_LE(store.NextConnection(), after + store.Delay());
        }
        if (c.uiDelaySeconds == kUnchanged) {
            EXPECT_EQ(kPriorUiDelay, store.UiDelay());
            EXPECT_EQ(kPriorNextUi, store.NextUiConnection());
            EXPECT_EQ(1u, store.UiActions().size());
        } else if (c.uiDelaySeconds == kSwitchedOff) {
            EXPECT_EQ(-1, store.UiDelay());
            EXPECT_GE(store.NextUiConnection(), before - 1);
            EXPECT_LE(store.NextUiConnection(), after - 1);
            EXPECT_TRUE(store.UiActions().empty());
        } else {
            EXPECT_EQ(c.uiDelaySeconds * kSecond, store.UiDelay());
            EXPECT_GE(store.NextUiConnection(), before + store.UiDelay());
            EXPECT_LE(store.NextUiConnection(), after + store.UiDelay());
        }
    }
}

TEST_F(HttpExchange, ProxyGetsTheAbsoluteUri) {
    test::ProxySettings proxy;
    proxy.port = server.Port();
    ConnectThroughProxy(proxy);
    server.Script(200, "NextCall=7200");
    ASSERT_EQ(0, Exchange());
    const auto requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    // Both absolute forms of port 80 are the same URI; WinINet on Wine names the port.
    std::string line = requests[0].requestLine;
    const std::string host = "http://" + ServerHostText(engine);
    if (line.compare(4, host.size() + 3, host + ":80") == 0) line.erase(4 + host.size(), 3);
    EXPECT_EQ("GET " + host + "/?" + test::kSignedText + " HTTP/1.0", line);
    ASSERT_NE(nullptr, requests[0].Header("Host"));
    EXPECT_EQ(ServerHostText(engine), *requests[0].Header("Host"));
    EXPECT_EQ(nullptr, requests[0].Header("Proxy-Authorization"));
}

struct CredentialCase {
    const char* name;
    std::u16string user;
    std::u16string password;
    const char* demandedPassword;  // what the proxy accepts with user "alice"
    ResultCode expected;
    bool credentialsSent;
};

TEST_F(HttpExchange, ProxyCredentialsOnlyWithAUser) {
    const CredentialCase cases[] = {
        {"user and password", u"alice", u"s3cret:x", "s3cret:x", 0, true},
        {"user without password", u"alice", u"", "", 0, true},
        // The proxy's 407 is no answer of the reporting server.
        {"password without user", u"", u"s3cret", "s3cret", rc::kProxyRefused, false},
    };
    for (const CredentialCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::HttpTestServer proxyServer;
        ASSERT_TRUE(proxyServer.Start());
        proxyServer.RequireProxyCredentials("alice", c.demandedPassword);
        proxyServer.Script(200, "NextCall=7200");
        ReportEngine proxied;
        ASSERT_NO_FATAL_FAILURE(ConnectThroughProxy(
            proxied, test::ProxySettings{proxyServer.Host(), proxyServer.Port(), c.user, c.password}));
        EXPECT_EQ(c.expected, ExchangeAndApply(proxied.Target(), proxied.Store(), ReportKind::Event,
                                               test::Wide(u"q&z=1"), nullptr));

        const auto requests = proxyServer.Requests();
        ASSERT_FALSE(requests.empty());
        // The first request goes without credentials; the proxy's 407 asks for them.
        EXPECT_EQ(nullptr, requests.front().Header("Proxy-Authorization"));
        bool sent = false;
        for (const RecordedRequest& request : requests) {
            if (const std::string* credentials = request.Header("Proxy-Authorization")) {
                sent = true;
                EXPECT_EQ(test::BasicCredentials("alice", c.demandedPassword), *credentials);
            }
        }
        EXPECT_EQ(c.credentialsSent, sent);
    }
}

// A password with an unpaired surrogate is not refused: it reaches the proxy
// as UTF-8 with the replacement character in its place, which is what WinINet
// (under Wine) sends and what the ANSI form of the Linux build is.
TEST_F(HttpExchange, ProxyPasswordWithAnUnpairedSurrogateReachesTheProxy) {
    test::HttpTestServer proxyServer;
    ASSERT_TRUE(proxyServer.Start());
    proxyServer.RequireProxyCredentials("alice", "s3\xEF\xBF\xBDx");
    proxyServer.Script(200, "NextCall=7200");
    ReportEngine proxied;
    ASSERT_NO_FATAL_FAILURE(ConnectThroughProxy(
        proxied, test::ProxySettings{proxyServer.Host(), proxyServer.Port(), u"alice", u"s3\xD800x"}));
    EXPECT_EQ(0, ExchangeAndApply(proxied.Target(), proxied.Store(), ReportKind::Event, test::Wide(u"q&z=1"), nullptr));
}

// Test programs run side by side, and a client of one can still send after
// its test has ended, to a port its server gave up and the system may have
// given to this server. Such a client aims at its own program's loopback
// address, never at this one's: a request to this server's port at the
// common address 127.0.0.1 stands for it and must not be recorded here.
TEST_F(HttpExchange, ARequestOfAnotherProgramNeverReachesTheServer) {
    ConnectDirectly();
    ASSERT_EQ(0, engine.SetServerForTests(u"127.0.0.1", server.Port()));
    server.Script(200, "NextCall=7200");
    (void)Exchange();
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpExchange, UnreachableServerLeavesTheScheduleUnchanged) {
    const std::uint16_t closedPort = ClosedLoopbackPort();
    ASSERT_NE(0, closedPort);
    ConnectDirectly();
    ASSERT_EQ(0, engine.SetServerForTests(server.HostWide().c_str(), closedPort));
    engine.Store().SetNextConnection(kPriorNext);
    engine.Store().SetDelay(kPriorDelay);
    // ERROR_INTERNET_CANNOT_CONNECT.
    EXPECT_EQ(ResultFromLastError(12029), Exchange());
    EXPECT_EQ(kPriorNext, engine.Store().NextConnection());
    EXPECT_EQ(kPriorDelay, engine.Store().Delay());
}

TEST_F(HttpExchange, ClosedWithoutAnswerOrLateAnswer) {
    ConnectDirectly();
    engine.Store().SetNextConnection(kPriorNext);
    test::ScriptedAnswer closed;
    closed.closeWithoutAnswer = true;
    server.Script(closed);
    // Sent, but no status line came: the server did not answer
    // (ERROR_INTERNET_CONNECTION_ABORTED).
    EXPECT_EQ(ResultFromLastError(12030), Exchange());
    EXPECT_EQ(kPriorNext, engine.Store().NextConnection());

    test::ScriptedAnswer late;
    late.body = "NextCall=7200";
    late.delayMilliseconds = 300;
    server.Script(late);
    EXPECT_EQ(0, Exchange());
    EXPECT_EQ(7200 * kSecond, engine.Store().Delay());
}

TEST_F(HttpExchange, EndedExchangesRefuseNewOnes) {
    ConnectDirectly();
    engine.Internet().EndExchanges();
    EXPECT_TRUE(engine.Internet().ExchangesEnded());
    // ERROR_INTERNET_OPERATION_CANCELLED, and nothing reaches the server.
    EXPECT_EQ(ResultFromLastError(12017), Exchange());
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace qor
