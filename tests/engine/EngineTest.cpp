#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "QorBuildSettings.h"
#include "engine/OsVersion.h"
#include "engine/ReportEngine.h"
#include "protocol/TextHelpers.h"
#include "protocol/UrlEncode.h"

namespace qor {
namespace {

using test::Str;
using test::Wide;

TEST(ReportEngine, ConstructionDefaults) {
    ReportEngine engine;
    EXPECT_EQ(EngineState::NotReady, engine.State());
    EXPECT_EQ(80, engine.ServerPort());
    EXPECT_FALSE(engine.Internet().IsOpen());
    EXPECT_FALSE(engine.ProxyEnabled());
    EXPECT_EQ(0, engine.ProxyPort());
    EXPECT_TRUE(engine.RunsWorker());
    EXPECT_FALSE(engine.EngineLock().HasHandle());
    EXPECT_FALSE(engine.WakeEvent().HasHandle());
    for (const WideString* text :
         {&engine.AppId(), &engine.ProductVersion(), &engine.MachineId(), &engine.OsText(), &engine.MarketingId(),
          &engine.ServerHost(), &engine.StatePath(), &engine.LockName()}) {
        EXPECT_EQ(0u, text->Length());
        EXPECT_NE(nullptr, text->Text());
    }
}

void Fill(EngineConfiguration& c, bool useProxy) {
    c.statePath = Wide(u"C:\\Data\\state file.xml");
    c.appId = Wide(u"1 0");
    c.productVersion = Wide(u"2013.0.1");
    c.marketingId = Wide(u"A&B=C");
    c.useProxy = useProxy;
    c.proxyHost = Wide(u"proxyhost");
    c.proxyPort = 8080;
    c.proxyUser = Wide(u"user name");
    c.proxyPassword = Wide(u"p@ss word");
}

ResultCode Configure(ReportEngine& engine, bool useProxy) {
    EngineConfiguration c;
    Fill(c, useProxy);
    return engine.Configure(c);
}

TEST(ReportEngine, ConfigureEncodesIdentityAndKeepsThePath) {
    ReportEngine engine;
    ASSERT_EQ(0, Configure(engine, false));
    EXPECT_EQ(u"C:\\Data\\state file.xml", Str(engine.StatePath()));
    EXPECT_EQ(u"1%200", Str(engine.AppId()));
    EXPECT_EQ(u"2013%2E0%2E1", Str(engine.ProductVersion()));
    EXPECT_EQ(u"A%26B%3DC", Str(engine.MarketingId()));
    EXPECT_EQ(EngineState::NotReady, engine.State());
}

TEST(ReportEngine, ProxySettingsAreIgnoredWithoutProxy) {
    ReportEngine engine;
    ASSERT_EQ(0, Configure(engine, false));
    EXPECT_FALSE(engine.ProxyEnabled());
    EXPECT_EQ(0u, engine.ProxyHost().Length());
    EXPECT_EQ(0, engine.ProxyPort());
    EXPECT_EQ(0u, engine.ProxyPassword().Length());
}

TEST(ReportEngine, ProxySettingsAreCopiedUnchanged) {
    ReportEngine engine;
    EngineConfiguration c;
    Fill(c, true);
    c.proxyPort = 0x12345678;  // only the low 16 bits count
    ASSERT_EQ(0, engine.Configure(c));
    EXPECT_TRUE(engine.ProxyEnabled());
    EXPECT_EQ(u"proxyhost", Str(engine.ProxyHost()));
    EXPECT_EQ(0x5678, engine.ProxyPort());
    EXPECT_EQ(u"user name", Str(engine.ProxyUser()));
    EXPECT_EQ(u"p@ss word", Str(engine.ProxyPassword()));
}

TEST(ReportEngine, ProxyTextIsHostColonPort) {
    ReportEngine engine;
    ASSERT_EQ(0, Configure(engine, true));
    WideString text;
    ASSERT_EQ(0, engine.BuildProxyText(text));
    EXPECT_EQ(u"proxyhost:8080", Str(text));
}

TEST(ReportEngine, OpensAndClosesTheInternetHandleEitherWay) {
    for (bool useProxy : {false, true}) {
        ReportEngine engine;
        ASSERT_EQ(0, Configure(engine, useProxy));
        ASSERT_EQ(0, engine.OpenInternetHandle()) << "proxy " << useProxy;
        EXPECT_TRUE(engine.Internet().IsOpen());
        engine.CloseInternetHandle();
        EXPECT_FALSE(engine.Internet().IsOpen());
        // Teardown closes a handle that is still open.
        ASSERT_EQ(0, engine.OpenInternetHandle());
    }
}

// A proxy host that the code page cannot hold whole (an unpaired surrogate)
// is converted with the replacement character, as on Windows, not refused.
TEST(ReportEngine, ProxyHostWithAnUnpairedSurrogateStillOpens) {
    ReportEngine engine;
    EngineConfiguration c;
    Fill(c, true);
    c.proxyHost = Wide(u"proxy\xD800host");
    ASSERT_EQ(0, engine.Configure(c));
    EXPECT_EQ(0, engine.OpenInternetHandle());
}

struct HostCase {
    std::u16string appId;
    const char16_t* host;  // null: the default host
};

// "010", "1", "10 " and "" are not in the table: comparison is exact.
const HostCase kHosts[] = {
    {u"10", settings::kServerHosts[0].host},
    {u"15", settings::kServerHosts[1].host},
    {u"111", settings::kServerHosts[9].host},
    {u"120", settings::kServerHosts[10].host},
    {u"010", nullptr},
    {u"1", nullptr},
    {u"10 ", nullptr},
    {u"", nullptr},
    {u"1110", nullptr},
    {u"12", nullptr},
};

class ServerHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(ServerHost, ChosenByExactApplicationId) {
    const HostCase& c = GetParam();
    const std::u16string expected = c.host ? c.host : settings::kDefaultServerHost;
    EXPECT_EQ(expected, std::u16string(SelectServerHost(c.appId.data(), c.appId.size())));
    ReportEngine engine;
    ASSERT_EQ(0, engine.ChooseServerHost(Wide(c.appId)));
    EXPECT_EQ(expected, Str(engine.ServerHost()));
}

INSTANTIATE_TEST_SUITE_P(Table, ServerHost, ::testing::ValuesIn(kHosts));

TEST(ServerHostTable, ElevenCodesAndTheDefaultAreTwelveDistinctHosts) {
    std::set<std::u16string> hosts{settings::kDefaultServerHost};
    for (const auto& entry : settings::kServerHosts) {
        EXPECT_EQ(std::u16string(entry.host), std::u16string(SelectServerHost(entry.appId)));
        hosts.insert(entry.host);
    }
    EXPECT_EQ(12u, hosts.size());
    EXPECT_NE(std::u16string(SelectServerHost(u"111")), std::u16string(SelectServerHost(u"120")));
    EXPECT_EQ(std::u16string(settings::kDefaultServerHost), std::u16string(SelectServerHost(nullptr)));
}

TEST(OsText, FormatHasFourNumbersAndKeepsTheTrailingSpace) {
    OsVersion version;
    version.name = Wide(u"Windows");
    version.major = 6;
    version.minor = 1;
    version.kind = 1;
    version.build = 7601;
    WideString text;
    ASSERT_EQ(0, FormatOsVersion(version, text));
    EXPECT_EQ(u"Windows OS 6.1.1.7601 ", Str(text));
    version.detail = Wide(u"Service Pack 1");
    ASSERT_EQ(0, FormatOsVersion(version, text));
    EXPECT_EQ(u"Windows OS 6.1.1.7601 Service Pack 1", Str(text));
}

TEST(OsText, EngineKeepsTheEncodedDescriptionOfThisSystem) {
    OsVersion version;
    ASSERT_EQ(0, QueryOsVersion(version));
    WideString readable, encoded;
    ASSERT_EQ(0, FormatOsVersion(version, readable));
    ASSERT_EQ(0, UrlEncodeText(encoded, readable));
    ReportEngine engine;
    engine.FormatOsText();
    EXPECT_EQ(Str(encoded), Str(engine.OsText()));
    EXPECT_NE(std::u16string::npos, Str(readable).find(u" OS ")) << test::Narrow(Str(readable));
}

TEST(ReportEngine, MachineIdJoinsBothParts) {
    ReportEngine engine;
    ASSERT_EQ(0, engine.SetMachineIdParts(Wide(u"first"), Wide(u"0")));
    EXPECT_EQ(u"first-0", Str(engine.MachineId()));
    EXPECT_EQ(u"first", Str(engine.MachineIdFirstPart()));
    EXPECT_EQ(u"0", Str(engine.MachineIdSecondPart()));
}

// The worker thread belongs to the engine; its run operation refuses an
// engine that is not ready.
TEST(ReportEngine, WorkerThreadRefusesAnEngineThatIsNotReady) {
    ReportEngine engine;
    ASSERT_EQ(0, engine.Worker().Start());
    ASSERT_EQ(0, engine.Worker().Wait(10000));
    ResultCode status = 0;
    ASSERT_EQ(0, engine.Worker().ExitStatus(&status));
    EXPECT_EQ(rc::kNoEngine, status);
}

TEST(ReportEngine, TeardownClosesLockAndEventItHolds) {
    auto engine = std::make_unique<ReportEngine>();
    ASSERT_GE(engine->EngineLock().Create(), 0);
    ASSERT_EQ(0, engine->WakeEvent().Create());
    ASSERT_EQ(0, engine->OpenInternetHandle());
    engine.reset();  // must neither hang nor leak (the sanitizers check the latter)
}

}  // namespace
}  // namespace qor
