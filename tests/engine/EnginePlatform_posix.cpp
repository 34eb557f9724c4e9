#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdio>
#include <string>

#include "engine/OsVersion.h"
#include "engine/ReportEngine.h"
#include "protocol/InternetHandle_curl.h"
#include "protocol/TextHelpers.h"

namespace qor {
namespace {

TEST(OsTextPlatform, NamesTheKernelReleaseAndMachine) {
    struct utsname names {};
    ASSERT_EQ(0, uname(&names));
    OsVersion version;
    ASSERT_EQ(0, QueryOsVersion(version));
    EXPECT_EQ(std::string(names.sysname), test::Narrow(test::Str(version.name)));
    EXPECT_EQ(std::string(names.machine), test::Narrow(test::Str(version.detail)));
    int major = -1, minor = -1;
    ASSERT_EQ(2, std::sscanf(names.release, "%d.%d", &major, &minor));
    EXPECT_EQ(major, version.major);
    EXPECT_EQ(minor, version.minor);
}

TEST(InternetHandlePlatform, SessionCarriesAgentAndProxy) {
    ReportEngine engine;
    EngineConfiguration c;
    c.useProxy = true;
    c.proxyHost = test::Wide(u"proxyhost");
    c.proxyPort = 8080;
    ASSERT_EQ(0, engine.Configure(c));
    ASSERT_EQ(0, engine.OpenInternetHandle());
    auto* session = engine.Internet().GetSession();
    ASSERT_NE(nullptr, session);
    EXPECT_NE(nullptr, session->share);
    EXPECT_STREQ("Pelorus", session->agent.Text());
    EXPECT_STREQ("proxyhost:8080", session->proxy.Text());

    ReportEngine direct;
    ASSERT_EQ(0, direct.OpenInternetHandle());
    EXPECT_STREQ("", direct.Internet().GetSession()->proxy.Text());
}

}  // namespace
}  // namespace qor
