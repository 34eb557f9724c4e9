// The redirect rule on its own: where a Location leads, with which verb,
// and which locations are refused.
#include <gtest/gtest.h>

#include <string>

#include "protocol/RedirectRule.h"
#include "protocol/TextHelpers.h"

namespace qor {
namespace {

struct RuleCase {
    const char* name;
    int status;
    std::string location;
    int hopsSoFar;
    RedirectStep step;
    const char* host;  // of the next hop, when followed
    std::uint16_t port;
    const char* path;
    bool post;
};

std::string Narrow16(const WideString& text) {
    std::string out;
    for (std::size_t i = 0; i < text.Length(); ++i) out.push_back(static_cast<char>(text.Text()[i]));
    return out;
}

TEST(RedirectRule, NextHopFromTheLocation) {
    const RuleCase cases[] = {
        {"absolute", 302, "http://other.example:8080/a?b=1", 0, RedirectStep::Follow, "other.example", 8080, "/a?b=1",
         false},
        {"scheme in capitals, no path", 301, "HTTP://Other.Example", 0, RedirectStep::Follow, "Other.Example", 80, "/",
         false},
        {"same host", 303, "/moved", 0, RedirectStep::Follow, "srv", 81, "/moved", false},
        {"relative to the directory", 302, "next?x", 0, RedirectStep::Follow, "srv", 81, "/dir/next?x", false},
        {"scheme-relative", 302, "//third.example/p", 0, RedirectStep::Follow, "third.example", 80, "/p", false},
        {"307 keeps the POST", 307, "/kept", 0, RedirectStep::Follow, "srv", 81, "/kept", true},
        {"308 keeps the POST", 308, "/kept", 0, RedirectStep::Follow, "srv", 81, "/kept", true},
        {"fragment left out", 302, "/f#frag", 0, RedirectStep::Follow, "srv", 81, "/f", false},
        {"8-bit bytes encoded", 302, "/caf\xC3\xA9", 0, RedirectStep::Follow, "srv", 81, "/caf%C3%A9", false},
        {"IPv6 literal", 302, "http://[::1]:8080/", 0, RedirectStep::Follow, "[::1]", 8080, "/", false},
        {"fifth hop followed", 302, "/5", 4, RedirectStep::Follow, "srv", 81, "/5", false},
        {"sixth refused", 302, "/6", 5, RedirectStep::Refuse, "", 0, "", false},
        {"https refused", 302, "https://srv/", 0, RedirectStep::Refuse, "", 0, "", false},
        {"file refused", 302, "file:///etc/passwd", 0, RedirectStep::Refuse, "", 0, "", false},
        {"user information refused", 302, "http://user:pw@srv/", 0, RedirectStep::Refuse, "", 0, "", false},
        {"line break refused", 302, "/a\r\nX-Injected: 1", 0, RedirectStep::Refuse, "", 0, "", false},
        {"space refused", 302, "/a b", 0, RedirectStep::Refuse, "", 0, "", false},
        {"port out of range", 302, "http://srv:65536/", 0, RedirectStep::Refuse, "", 0, "", false},
        {"empty port", 302, "http://srv:/", 0, RedirectStep::Refuse, "", 0, "", false},
        {"odd host", 302, "http://sr%76/", 0, RedirectStep::Refuse, "", 0, "", false},
        {"no location: final", 302, "", 0, RedirectStep::Final, "", 0, "", false},
        {"200 is final", 200, "/ignored", 0, RedirectStep::Final, "", 0, "", false},
        {"300 is final", 300, "/ignored", 0, RedirectStep::Final, "", 0, "", false},
    };
    HopTarget current;
    ASSERT_EQ(0, current.host.Assign(u"srv"));
    current.port = 81;
    ASSERT_EQ(0, current.path.Assign(u"/dir/page?q=1"));
    current.post = true;
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        HopTarget next;
        RedirectStep step = RedirectStep::Final;
        ASSERT_EQ(0, NextHop(current, c.status, c.location.data(), c.location.size(), c.hopsSoFar, next, step));
        EXPECT_EQ(static_cast<int>(c.step), static_cast<int>(step));
        if (step != RedirectStep::Follow) continue;
        EXPECT_EQ(c.host, Narrow16(next.host));
        EXPECT_EQ(c.port, next.port);
        EXPECT_EQ(c.path, Narrow16(next.path));
        EXPECT_EQ(c.post, next.post);
    }
}

}  // namespace
}  // namespace qor
