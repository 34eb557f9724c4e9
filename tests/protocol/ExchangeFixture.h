// An engine that exchanges reports with the test HTTP server, either
// directly (its server set to the test server) or through a proxy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ReportEngine.h"
#include "protocol/HttpExchange.h"
#include "protocol/Reports.h"
#include "protocol/TextHelpers.h"
#include "runtime/streams/SeekableStream.h"
#include "support/HttpTestServer.h"
#include "support/TestSocket.h"

namespace qor::test {

// A signed request text as the query builder makes it.
inline constexpr const char* kSignedText = "djAwMDAzJnBpZD0xMjA=&z=0123456789abcdef0123456789abcdef01234567";

struct ProxySettings {
    std::string host = net::OwnLoopbackHost();
    std::uint16_t port = 0;
    std::u16string user;
    std::u16string password;
};

class ExchangeFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    // Straight to the test server.
    void ConnectDirectly() {
        EngineConfiguration c;
        c.appId = Wide(u"120");
        ASSERT_EQ(0, engine.Configure(c));
        ASSERT_EQ(0, engine.OpenInternetHandle());
        ASSERT_EQ(0, engine.SetServerForTests(server.HostWide().c_str(), server.Port()));
    }

    // Through a proxy, to `host` on `port` (the engine's own server on port
    // 80 unless told).
    void ConnectThroughProxy(const ProxySettings& proxy, const std::u16string& host = u"", std::uint16_t port = 80) {
        ConnectThroughProxy(engine, proxy, host, port);
    }

    // The same for an engine of the test's own, for a test that needs a
    // freshly configured one per case.
    static void ConnectThroughProxy(ReportEngine& e, const ProxySettings& proxy, const std::u16string& host = u"",
                                    std::uint16_t port = 80) {
        EngineConfiguration c;
        c.appId = Wide(u"120");
        c.useProxy = true;
        c.proxyHost = Wide(std::u16string(proxy.host.begin(), proxy.host.end()));
        c.proxyPort = proxy.port;
        c.proxyUser = Wide(proxy.user);
        c.proxyPassword = Wide(proxy.password);
        ASSERT_EQ(0, e.Configure(c));
        ASSERT_EQ(0, e.ChooseServerHost(Wide(u"120")));
        if (!host.empty()) {
            ASSERT_EQ(0, e.SetServerForTests(host.c_str(), port));
        }
        ASSERT_EQ(0, e.OpenInternetHandle());
    }

    // A loopback port that refuses connections: bound by the fixture without
    // listening until the test ends. A port given out and closed again at
    // once could be taken meanwhile by a test program running beside this
    // one, whose server then accepted the connection. 0 when none could be
    // had.
    std::uint16_t ClosedLoopbackPort() {
        std::uint16_t port = 0;
        const net::Socket holder = net::BindLoopback(&port);
        if (holder == net::kNoSocket) return 0;
        closedPortHolders_.push_back(holder);
        return port;
    }
    ~ExchangeFixture() override {
        for (const net::Socket holder : closedPortHolders_) net::Close(holder);
    }

    ResultCode Exchange(SeekableStream* body = nullptr) {
        const std::string text = kSignedText;
        return ExchangeAndApply(engine.Target(), engine.Store(), body != nullptr ? ReportKind::Ui : ReportKind::Event,
                                Wide(std::u16string(text.begin(), text.end())), body);
    }

    static std::string ServerHostText(const ReportEngine& e) { return Narrow(Str(e.ServerHost())); }

    HttpTestServer server;
    ReportEngine engine;

private:
    std::vector<net::Socket> closedPortHolders_;
};

}  // namespace qor::test
