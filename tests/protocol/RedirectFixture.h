// An exchange whose first answer is a redirect from the test server to a
// path of its own, with what each client then sends.
#pragma once

#include <string>

#include "protocol/ExchangeFixture.h"
#include "runtime/streams/MemoryStream.h"

namespace qor::test {

inline constexpr std::int64_t kSecondUnits = 10000000;
// The body of a report's POST, with bytes that a lossy resend would change.
inline const std::string kPostBody = std::string("ui\0\x01\xff batch", 12);

class RedirectFixture : public ExchangeFixture {
protected:
    static ScriptedAnswer Redirect(int status, const std::string& location, const std::string& body = "") {
        ScriptedAnswer answer;
        answer.status = status;
        answer.location = location;
        answer.body = body;
        return answer;
    }

    // One exchange, a POST with kPostBody or a GET.
    ResultCode ExchangeAs(bool post) {
        MemoryStream body;
        if (post) {
            EXPECT_EQ(0, body.Write(kPostBody.data(), static_cast<std::uint32_t>(kPostBody.size()), nullptr));
            EXPECT_EQ(0, body.SetPosition(0, 0));
        }
        return Exchange(post ? &body : nullptr);
    }
};

}  // namespace qor::test
