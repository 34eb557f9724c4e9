// The exchange through a real proxy (tinyproxy with basic authentication)
// that forwards to the test server. The proxy is started beside this program
// by with-tinyproxy.sh; without it the tests fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "protocol/ExchangeFixture.h"

namespace qor {
namespace {

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::u16string Wide16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class Tinyproxy : public test::ExchangeFixture {
protected:
    void SetUp() override {
        ExchangeFixture::SetUp();
        const std::string port = Setting("QOR_TINYPROXY_PORT");
        ASSERT_FALSE(port.empty()) << "no tinyproxy: run the test through with-tinyproxy.sh";
        proxy.port = static_cast<std::uint16_t>(std::stoul(port));
        // with-tinyproxy.sh starts the proxy on 127.0.0.1.
        proxy.host = test::net::DottedAddress(test::net::kCommonLoopback);
    }

    test::ProxySettings proxy;
};

TEST_F(Tinyproxy, ForwardsWithCredentials) {
    proxy.user = Wide16(Setting("QOR_TINYPROXY_USER"));
    proxy.password = Wide16(Setting("QOR_TINYPROXY_PASSWORD"));
    ConnectThroughProxy(proxy, server.HostWide(), server.Port());
    server.Script(200, "NextCall=7200");
    ASSERT_EQ(0, Exchange());
    EXPECT_EQ(7200 * 10000000LL, engine.Store().Delay());
    const auto requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("GET", requests[0].Method());
    // The proxy forwards the path unchanged and keeps the credentials to itself.
    const std::string target = requests[0].Target();
    const std::string path = std::string("/?") + test::kSignedText;
    EXPECT_EQ(path, target.substr(target.size() >= path.size() ? target.size() - path.size() : 0));
    EXPECT_EQ(nullptr, requests[0].Header("Proxy-Authorization"));
}

TEST_F(Tinyproxy, RefusesAnExchangeWithoutUser) {
    proxy.password = Wide16(Setting("QOR_TINYPROXY_PASSWORD"));
    ConnectThroughProxy(proxy, server.HostWide(), server.Port());
    // The proxy's 407 is no answer of the reporting server.
    EXPECT_EQ(rc::kProxyRefused, Exchange());
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace qor
