// Ending the exchanges of an internet handle while one waits for a server
// that never answers. libcurl's wait is woken; WinINet's caller stops
// waiting at once and leaves the request to its own thread (Wine's WinINet
// does not end a blocked call whose handles are closed).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "protocol/ExchangeFixture.h"
#include "protocol/HttpExchange.h"

namespace qor {
namespace {

class HttpExchangeStall : public test::ExchangeFixture {};

TEST_F(HttpExchangeStall, EndingExchangesStopsAStalledOnePromptly) {
    ConnectDirectly();
    server.ScriptStall();
    ResultCode inFlight = 0;
    std::thread exchange([&] { inFlight = Exchange(); });
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    const auto start = std::chrono::steady_clock::now();
    engine.Internet().EndExchanges();
    exchange.join();
    const long long stopMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("stopMilliseconds", static_cast<int>(stopMs));
    // The waiting transfer is woken, not left to notice the end by itself.
    EXPECT_LT(stopMs, 1000);
    // ERROR_INTERNET_OPERATION_CANCELLED.
    EXPECT_EQ(ResultFromLastError(12017), inFlight);
}

// Two exchanges of one session stalled at once, after an answered one: the
// session keeps what served the first request for the next ones, and ending
// the exchanges must reach each waiting one, reused or new.
TEST_F(HttpExchangeStall, EndingExchangesStopsEveryStalledOneOfTheSession) {
    ConnectDirectly();
    server.Script(200, "NextCall=7200");
    ASSERT_EQ(0, Exchange());
    server.ScriptStall();
    server.ScriptStall();
    const std::string text = test::kSignedText;
    const WideString signedText = test::Wide(std::u16string(text.begin(), text.end()));
    ResultCode inFlight[2] = {0, 0};
    std::thread exchanges[2];
    for (int i = 0; i < 2; ++i) {
        exchanges[i] = std::thread([&, i] {
            ExchangeEnd end;
            inFlight[i] = ExchangeReport(engine.Target(), signedText, nullptr, end);
        });
    }
    ASSERT_TRUE(server.WaitForRequests(3, 10000));
    const auto start = std::chrono::steady_clock::now();
    engine.Internet().EndExchanges();
    for (std::thread& exchange : exchanges) exchange.join();
    const long long stopMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(stopMs, 1000);
    for (const ResultCode r : inFlight) EXPECT_EQ(ResultFromLastError(12017), r);
}

}  // namespace
}  // namespace qor
