// Ending the exchanges of an internet handle while one waits for a server
// that never answers. WinINet documents that closing the root handle ends the
// calls on it, but Wine's WinINet keeps a blocked synchronous call waiting, so
// the prompt end is shown on the libcurl client only. Wine 8.0 ends it by no
// other means either: closing the request and connection handles as well, a
// receive timeout set on the handles while the call waits, CancelSynchronousIo
// on the waiting thread, or an asynchronous request whose handle is closed
// while it is pending (no completion and no closing notice follow).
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
