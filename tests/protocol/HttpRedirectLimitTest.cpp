// The limits of the library's redirect rule, through each client: a 307 or
// 308 resends the POST with its body; at most five hops are followed and a
// redirect to another scheme is refused, both as ERROR_HTTP_REDIRECT_FAILED,
// so that no server can make one report cost more than six requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/RedirectFixture.h"
#include "state/StateStore.h"

namespace qor {
namespace {

using test::kPostBody;
using test::RecordedRequest;

class HttpRedirectLimit : public test::RedirectFixture {};

TEST_F(HttpRedirectLimit, TemporaryAndPermanentKeepThePostAndItsBody) {
    ConnectDirectly();
    for (const int status : {307, 308}) {
        SCOPED_TRACE(status);
        const std::size_t before = server.Requests().size();
        server.Script(Redirect(status, server.UrlOf("/kept")));
        server.Script(200, "NextCall=7200");
        ASSERT_EQ(0, ExchangeAs(true));
        const std::vector<RecordedRequest> requests = server.Requests();
        ASSERT_EQ(before + 2, requests.size());
        EXPECT_EQ("POST /kept HTTP/1.0", requests[before + 1].requestLine);
        EXPECT_EQ(kPostBody, requests[before + 1].body);
    }
}

TEST_F(HttpRedirectLimit, FiveHopsAreFollowedAndASixthFails) {
    ConnectDirectly();
    for (int i = 0; i < 5; ++i) server.Script(Redirect(302, server.UrlOf("/hop" + std::to_string(i))));
    server.Script(200, "NextCall=7200");
    EXPECT_EQ(0, Exchange());
    ASSERT_EQ(6u, server.Requests().size());

    // An endless loop ends after the sixth answer, as a client failure that
    // leaves the schedule alone.
    server.SetDefaultAnswer(Redirect(302, server.UrlOf("/loop")));
    engine.Store().SetNextConnection(123456789);
    EXPECT_EQ(ResultFromLastError(12156), Exchange());
    EXPECT_EQ(12u, server.Requests().size());
    EXPECT_EQ(123456789u, engine.Store().NextConnection());
}

TEST_F(HttpRedirectLimit, OnlyHttpLocationsAreFollowed) {
    ConnectDirectly();
    for (const char* location :
         {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "https://127.0.0.1/"}) {
        SCOPED_TRACE(location);
        const std::size_t before = server.Requests().size();
        server.Script(Redirect(302, location));
        EXPECT_EQ(ResultFromLastError(12156), Exchange());
        EXPECT_EQ(before + 1, server.Requests().size());
    }
}

}  // namespace
}  // namespace qor
