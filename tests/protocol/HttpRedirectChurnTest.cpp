// Redirected exchanges one after another: every hop makes its connection
// and request while the request threads of the hops before end. With the
// WinINet client, a request thread that closed its handles while the
// caller made the next hop's crashed the process now and then inside
// WinINet. The short form runs in the suite; the reliability script runs
// it at full length (QOR_RELIABILITY_REDIRECT_EXCHANGES).
#include <gtest/gtest.h>

#include <cstdlib>

#include "protocol/RedirectFixture.h"

namespace qor {
namespace {

unsigned Exchanges() {
    const char* value = std::getenv("QOR_RELIABILITY_REDIRECT_EXCHANGES");
    return value != nullptr && *value != '\0' ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : 100;
}

class HttpRedirectChurn : public test::RedirectFixture {};

TEST_F(HttpRedirectChurn, HopAfterHopLeavesTheClientWhole) {
    ConnectDirectly();
    // Each exchange follows five redirects and fails at the sixth answer.
    server.SetDefaultAnswer(Redirect(302, server.UrlOf("/loop")));
    const unsigned exchanges = Exchanges();
    for (unsigned i = 0; i < exchanges; ++i) ASSERT_EQ(ResultFromLastError(12156), Exchange()) << "exchange " << i;
    EXPECT_EQ(6u * exchanges, server.Requests().size());
}

}  // namespace
}  // namespace qor
