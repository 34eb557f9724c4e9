// Servers (and a proxy) that a broken network or an attacker on its path
// could put in front of the library. For each: an event report ends within
// the exchange's total limit, at most six requests reach the server, the
// process's memory stays flat, stopping the worker during its exchange takes
// under a second, and the queued row stays queued unless the server really
// answered. The limits are a tenth of the hosts' defaults, so that the
// table runs in seconds; the hostile waits are scaled alike.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/ReportFixture.h"
#include "engine/Worker.h"
#include "protocol/Reports.h"
#include "support/ProcessMemory.h"
#include "support/TestSocket.h"

namespace qor::test {
namespace {

constexpr std::uint32_t kTotalMs = 5000;
constexpr std::uint32_t kReceiveMs = 2500;
// What the event call may take beyond the total limit.
constexpr double kMarginSeconds = 2.0;
constexpr std::int64_t kMemoryGrowthLimit = 16 * 1024 * 1024;

#ifdef _WIN32
// WinINet reads the response headers inside its send call, before the
// library can look at them; there only the total limit bounds them, and the
// memory WinINet takes meanwhile is measured, not capped (docs/RELIABILITY.md).
constexpr bool kClientReadsHeadersFirst = true;
constexpr bool kWinInet = true;
#else
constexpr bool kClientReadsHeadersFirst = false;
constexpr bool kWinInet = false;
#endif

struct HostileCase {
    const char* name;
    ScriptedAnswer answer;
    bool viaRefusingProxy = false;  // the server is a proxy that answers 407 for ever
    bool delivered = false;         // the server answered: the row goes
    bool headersUnbounded = false;  // an answer whose headers the client reads first
    // WinINet (Wine's) cuts an overlong header line to its own buffer before
    // the library sees the headers, which then fit the cap; whether what is
    // left reads as an answer depends on where the cut fell (seen both
    // ways), so through WinINet only the bounds are checked.
    bool outcomeOpenThroughWinInet = false;
};

ScriptedAnswer Hostile(void (*shape)(ScriptedAnswer&)) {
    ScriptedAnswer answer;
    shape(answer);
    return answer;
}

std::vector<HostileCase> Cases() {
    ScriptedAnswer loop;
    loop.status = 302;
    loop.location = "/loop";
    ScriptedAnswer otherScheme;
    otherScheme.status = 302;
    otherScheme.location = "file:///etc/passwd";
    return {
        {"silent", Hostile([](ScriptedAnswer& a) { a.stall = true; })},
        // 60 s scaled: twice the total limit.
        {"holds the connection, then closes", Hostile([](ScriptedAnswer& a) { a.holdMilliseconds = 2 * kTotalMs; })},
        // Each byte comes before the receive limit passes: only the total
        // limit ends it.
        {"one byte at a time", Hostile([](ScriptedAnswer& a) {
             a.body = "NextCall=7200";
             a.byteIntervalMilliseconds = 1000;
         })},
        {"endless headers", Hostile([](ScriptedAnswer& a) { a.endlessHeaders = true; }), false, false, true},
        // Too long to use, but an answer: the server has the report.
        {"endless body", Hostile([](ScriptedAnswer& a) { a.endless = true; }), false, true},
        {"redirect loop", loop},
        {"redirect to another scheme", otherScheme},
        {"closed without answer", Hostile([](ScriptedAnswer& a) { a.closeWithoutAnswer = true; })},
        {"10 MB header line", Hostile([](ScriptedAnswer& a) { a.headerLineBytes = 10 * 1024 * 1024; }), false, false,
         true, true},
        // Last: it leaves the engine configured with the proxy.
        {"proxy answering 407 for ever", Hostile([](ScriptedAnswer& a) { a.body = "NextCall=7200"; }), true},
    };
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class HostileServer : public ReportFixture {
protected:
    void SetUp() override {
        ReportFixture::SetUp();
        ExchangeLimits limits;
        limits.connectMilliseconds = kReceiveMs;
        limits.sendMilliseconds = kReceiveMs;
        limits.receiveMilliseconds = kReceiveMs;
        limits.totalMilliseconds = kTotalMs;
        engine_.SetExchangeLimitsForTests(limits);
    }

    // Points the engine at `server`, directly or through it as the proxy
    // with credentials it refuses.
    void Aim(HttpTestServer& server, bool viaProxy) {
        if (!viaProxy) {
            ASSERT_EQ(0, engine_.SetServerForTests(server.HostWide().c_str(), server.Port()));
            return;
        }
        server.RequireProxyCredentials("alice", "the right one");
        engine_.CloseInternetHandle();
        EngineConfiguration c;
        c.statePath = Wide(engine_.StatePath().Text());
        c.appId = Wide(u"10");
        c.productVersion = Wide(u"7.1");
        c.useProxy = true;
        c.proxyHost = Wide(server.HostWide());
        c.proxyPort = server.Port();
        c.proxyUser = Wide(u"alice");
        c.proxyPassword = Wide(u"wrong");
        ASSERT_EQ(0, engine_.Configure(c));
        ASSERT_EQ(0, engine_.OpenInternetHandle());
    }

    static void Serve(HttpTestServer& server, const ScriptedAnswer& answer) {
        server.SetDefaultAnswer(answer);
        ASSERT_TRUE(server.Start());
    }
};

TEST_F(HostileServer, EventIsBoundedAndAQueuedRowGoesOnlyWithARealAnswer) {
    for (const HostileCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const bool delivered = c.delivered;
        const bool checkDelivery = !(kWinInet && c.outcomeOpenThroughWinInet);
        {
            // The event report, on the caller's thread.
            HttpTestServer server;
            Serve(server, c.answer);
            Aim(server, c.viaRefusingProxy);
            const std::int64_t memoryBefore = ProcessMemoryBytes();
            const auto start = std::chrono::steady_clock::now();
            const ResultCode result = SendEventReport(engine_, 1, 0, Wide(u"hostile"), false, 0);
            const double seconds = SecondsSince(start);
            const std::int64_t growth = ProcessMemoryBytes() - memoryBefore;
            std::printf("%-36s result=0x%08X %.2f s, %zu requests, memory %+.1f MB\n", c.name,
                        static_cast<unsigned>(result), seconds, server.Requests().size(), growth / 1048576.0);
            EXPECT_LE(seconds, kTotalMs / 1000.0 + kMarginSeconds);
            EXPECT_LE(server.Requests().size(), 6u);
            if (checkDelivery) {
                EXPECT_LT(result, 0);
            }
            RecordProperty(std::string("seconds ") + c.name, std::to_string(seconds));
            if (checkDelivery) {
                EXPECT_EQ(delivered, CountsAsDelivered(result)) << std::hex << result;
            }
            if (c.headersUnbounded && kClientReadsHeadersFirst) {
                RecordProperty(std::string("memoryGrowthBytes ") + c.name, std::to_string(growth));
            } else if (memoryBefore >= 0) {
                EXPECT_LE(growth, kMemoryGrowthLimit);
            }
        }
        {
            // A queued row, sent by the worker thread, which is stopped
            // while its exchange runs (unless the exchange ended already).
            HttpTestServer server;
            Serve(server, c.answer);
            Aim(server, c.viaRefusingProxy);
            Record(1, u"hostile");
            SaveSchedule(LocalNow() - 1, kNever);
            if (delivered) {
                // The answer comes at once; stopping could not fall inside it.
                ASSERT_EQ(CycleEnd::Continue, Cycle(LocalNow()));
            } else {
                ASSERT_EQ(0, StartWorker(engine_));
                ASSERT_TRUE(server.WaitForRequests(1, 10000));
                const long long stopMs = TimedStop();
                EXPECT_LT(stopMs, 1000);
                engine_.SetState(EngineState::Ready);
                engine_.Internet().Close();
                ASSERT_EQ(0, engine_.OpenInternetHandle());
            }
            if (checkDelivery) {
                EXPECT_EQ(delivered ? 0u : 1u, engine_.Store().RegularMessages().size());
                EXPECT_EQ(delivered ? 0u : 1u, RowsInFile());
            }
            // The next case starts with an empty queue.
            while (!engine_.Store().RegularMessages().empty()) {
                ASSERT_EQ(0, engine_.Store().RemoveRegularMessage(engine_.Store().RegularMessages().begin()->first));
            }
            ASSERT_EQ(0, engine_.Store().SaveStateFile());
        }
    }
}

// A server (or a path) that never answers the connection request: a
// listener whose accept queue is full drops every further SYN. Only the
// connect limit, or the total limit where the client ignores it (Wine's
// WinINet), ends the exchange.
TEST_F(HostileServer, ConnectionThatIsNeverAnsweredIsBounded) {
    std::uint16_t port = 0;
    const net::Socket listener = net::ListenLoopback(0, &port, 0);
    ASSERT_NE(net::kNoSocket, listener);
    std::vector<net::Socket> fillers;
    for (int i = 0; i < 4; ++i) fillers.push_back(net::ConnectLoopbackNoWait(port));
    ASSERT_EQ(0, engine_.SetServerForTests(net::OwnLoopbackHostWide().c_str(), port));

    const auto start = std::chrono::steady_clock::now();
    const ResultCode result = SendEventReport(engine_, 1, 0, Wide(u"hostile"), false, 0);
    const double seconds = SecondsSince(start);
    std::printf("connect never answered: result=0x%08X %.2f s\n", static_cast<unsigned>(result), seconds);
    RecordProperty("seconds", std::to_string(seconds));
    EXPECT_LE(seconds, kTotalMs / 1000.0 + kMarginSeconds);
    EXPECT_LT(result, 0);
    EXPECT_FALSE(CountsAsDelivered(result));

    Record(1, u"hostile");
    SaveSchedule(LocalNow() - 1, kNever);
    ASSERT_EQ(0, StartWorker(engine_));
    // Nothing tells when the worker's connect has begun; the stop is bounded
    // wherever it falls.
    EXPECT_LT(TimedStop(), 1000);
    EXPECT_EQ(1u, engine_.Store().RegularMessages().size());
    for (const net::Socket filler : fillers) net::Close(filler);
    net::Close(listener);
}

}  // namespace
}  // namespace qor::test
