// Ending the exchanges of an internet handle while one waits for a server
// that never answers. libcurl's wait is woken; WinINet's caller stops
// waiting at once and leaves the request to its own thread (Wine's WinINet
// does not end a blocked call whose handles are closed).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "protocol/ExchangeFixture.h"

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

}  // namespace
}  // namespace qor
