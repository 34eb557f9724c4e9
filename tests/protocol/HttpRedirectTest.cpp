// A redirect from the reporting server is followed by the client the way
// WinINet follows it: the request that arrives at the new location, and the
// final answer deciding the exchange.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/RedirectFixture.h"
#include "state/StateStore.h"

namespace qor {
namespace {

using test::kSecondUnits;
using test::RecordedRequest;

class HttpRedirect : public test::RedirectFixture {};

struct MethodCase {
    int status;
    bool post;
    const char* expectedMethod;
};

TEST_F(HttpRedirect, SecondRequestGoesToTheLocationWithTheVerbOfItsStatus) {
    ConnectDirectly();
    const MethodCase cases[] = {
        {301, true, "GET"}, {302, true, "GET"}, {303, true, "GET"}, {302, false, "GET"}, {307, true, "POST"},
    };
    for (const MethodCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.post ? " after POST" : " after GET"));
        const std::size_t before = server.Requests().size();
        // The redirect's own body is not the answer: its NextCall is ignored.
        server.Script(Redirect(c.status, server.UrlOf("/moved?to=1"), "NextCall=60"));
        server.Script(200, "NextCall=7200");
        ASSERT_EQ(0, ExchangeAs(c.post));
        EXPECT_EQ(7200 * kSecondUnits, engine.Store().Delay());

        const std::vector<RecordedRequest> requests = server.Requests();
        ASSERT_EQ(before + 2, requests.size());
        const RecordedRequest& moved = requests[before + 1];
        EXPECT_EQ(std::string(c.expectedMethod) + " /moved?to=1 HTTP/1.0", moved.requestLine);
        ASSERT_NE(nullptr, moved.Header("Host"));
        EXPECT_EQ(server.Host() + ":" + std::to_string(server.Port()), *moved.Header("Host"));
        ASSERT_NE(nullptr, moved.Header("User-Agent"));
        EXPECT_EQ("Pelorus", *moved.Header("User-Agent"));
        if (moved.Method() == "GET") {
            // A POST turned GET leaves its body behind.
            EXPECT_EQ("", moved.body);
            EXPECT_EQ(nullptr, moved.Header("Content-Length"));
        }
    }
}

TEST_F(HttpRedirect, FinalAnswerDecidesTheResult) {
    const std::uint16_t closedPort = ClosedLoopbackPort();
    ASSERT_NE(0, closedPort);
    ConnectDirectly();
    struct FinalCase {
        const char* name;
        std::string location;
        int finalStatus;  // 0: nothing answers at the location
        ResultCode expected;
    };
    const FinalCase cases[] = {
        {"404 at the location", server.UrlOf("/gone"), 404, rc::kHttpStatus},
        {"204 without NextCall", server.UrlOf("/empty"), 204, rc::kNoNextCall},
        {"a relative location", "/relative", 200, 0},
        // ERROR_INTERNET_CANNOT_CONNECT: the server is unreachable after all.
        {"a closed port", "http://" + server.Host() + ":" + std::to_string(closedPort) + "/", 0,
         ResultFromLastError(12029)},
    };
    constexpr std::uint64_t kPriorNext = 123456789;
    for (const FinalCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine.Store().SetDelay(5 * 3600 * kSecondUnits);
        engine.Store().SetNextConnection(kPriorNext);
        server.Script(Redirect(302, c.location));
        if (c.finalStatus != 0) server.Script(c.finalStatus, c.finalStatus == 200 ? "NextCall=7200" : "");
        EXPECT_EQ(c.expected, Exchange());
        if (c.expected == 0) {
            EXPECT_EQ(7200 * kSecondUnits, engine.Store().Delay());
        } else {
            EXPECT_EQ(5 * 3600 * kSecondUnits, engine.Store().Delay());
            EXPECT_EQ(kPriorNext, engine.Store().NextConnection());
        }
    }
    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(7u, requests.size());
    EXPECT_EQ("GET /relative HTTP/1.0", requests[5].requestLine);
}

// Through a proxy, the next hop goes to the same proxy, in proxy form, with
// the proxy's credentials and no others.
TEST_F(HttpRedirect, ThroughTheProxyTheNextHopKeepsTheProxy) {
    test::ProxySettings proxy;
    proxy.port = server.Port();
    proxy.user = u"alice";
    proxy.password = u"pw";
    server.RequireProxyCredentials("alice", "pw");
    ConnectThroughProxy(proxy);
    server.Script(Redirect(302, "http://other.example/next"));
    server.Script(200, "NextCall=7200");
    ASSERT_EQ(0, Exchange());

    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    const RecordedRequest& moved = requests.back();
    std::string line = moved.requestLine;
    // Both absolute forms of port 80 are the same URI; WinINet on Wine names the port.
    const std::string portForm = "http://other.example:80/";
    if (line.compare(4, portForm.size(), portForm) == 0) line.erase(4 + portForm.size() - 4, 3);
    EXPECT_EQ("GET http://other.example/next HTTP/1.0", line);
    ASSERT_NE(nullptr, moved.Header("Host"));
    EXPECT_EQ("other.example", *moved.Header("Host"));
    ASSERT_NE(nullptr, moved.Header("Proxy-Authorization"));
    EXPECT_EQ(test::BasicCredentials("alice", "pw"), *moved.Header("Proxy-Authorization"));
    EXPECT_EQ(nullptr, moved.Header("Authorization"));
}

}  // namespace
}  // namespace qor
