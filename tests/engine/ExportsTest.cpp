// The exports of the built library from a host's side: the frame before and
// after initialisation, the getters' size rule, what initialisation does
// with the state file, and two host processes sharing one state file. The
// reporting server is the test server, reached through the proxy setting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "engine/ReportLibraryApi.h"
#include "engine/StateFileAccess.h"
#include "runtime/sync/MutexHolder.h"
#include "support/ChildProcess.h"
#include "support/HttpTestServer.h"
#include "support/IndependentVerifier.h"

namespace qor::test {
namespace {

constexpr QorRLResult kBufferTooSmall = QORRL_E_BUFFER_TOO_SMALL;
constexpr std::uint32_t kServerWaitMs = 30000;

// The pairs of a signed request target "/?BASE64&z=DIGEST", in proxy form.
std::string QueryOf(const RecordedRequest& request) {
    const std::string target = request.Target();
    const std::size_t start = target.find("/?");
    const std::size_t z = target.rfind("&z=");
    if (start == std::string::npos || z == std::string::npos || z < start) return std::string();
    return DecodeBase64(target.substr(start + 2, z - start - 2)).value_or(std::string());
}

bool HasPair(const std::string& query, const std::string& pair) {
    return ("&" + query + "&").find("&" + pair + "&") != std::string::npos;
}

class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        UseRestrictiveDefaultAccess();
        ASSERT_TRUE(api_.Load(QOR_REPORT_LIBRARY_PATH)) << QOR_REPORT_LIBRARY_PATH;
        server_.SetDefaultAnswer(200, "NextCall=3600\r\nNextUICall=3600");
        ASSERT_TRUE(server_.Start());
    }
    void TearDown() override {
        api_.destroy();
        api_.Unload();
    }

    std::u16string StatePath(const std::u16string& name = u"state.xml") const { return dir_.Join(name); }

    QorRLResult Init(const std::u16string& path, const char16_t* appId, int32_t startWorker) {
        return api_.init3(W(path), W(appId), W(u"2.0"), W(u"mk"), 1, W(server_.HostWide()), server_.Port(), nullptr,
                          nullptr, startWorker);
    }

    std::string ServerHost() {
        char buffer[256] = {};
        uint32_t required = 0;
        uint16_t port = 0;
        EXPECT_EQ(0, api_.serverInfo2(buffer, sizeof buffer, &required, &port));
        return buffer;
    }

    void ExpectNoEngine() {
        const QorRLChar* text = nullptr;
        char buffer[8] = "x";
        uint32_t required = 7;
        uint16_t port = 7;
        EXPECT_EQ(QORRL_E_NO_ENGINE, api_.regular(1, W(u"c")));
        EXPECT_EQ(QORRL_E_NO_ENGINE, api_.regular2(1, W(u"c"), 1));
        EXPECT_EQ(QORRL_E_NO_ENGINE, api_.event(3, 1, W(u"d")));
        EXPECT_EQ(QORRL_E_NO_ENGINE, api_.event2(3, 1, W(u"d"), 0));
        EXPECT_EQ(QORRL_E_NO_ENGINE, api_.uiAction(17));
        EXPECT_EQ(QORRL_E_NO_ENGINE, api_.machineId(&text));
        EXPECT_EQ(QORRL_E_NO_ENGINE, api_.machineId2(buffer, sizeof buffer, &required));
        EXPECT_EQ(QORRL_E_NO_ENGINE, api_.serverInfo(&text, &port));
        EXPECT_EQ(QORRL_E_NO_ENGINE, api_.serverInfo2(buffer, sizeof buffer, &required, &port));
        // Nothing was handed out.
        EXPECT_EQ(nullptr, text);
        EXPECT_STREQ("x", buffer);
        EXPECT_EQ(7u, required);
        EXPECT_EQ(7, port);
        EXPECT_TRUE(server_.Requests().empty());
    }

    ReportLibraryApi api_;
    HttpTestServer server_;
    TempDir dir_;
};

TEST_F(Exports, WithoutAnEngineReportsAndGettersAnswerNoEngineAndDestroyAnswersZero) {
    ExpectNoEngine();
    EXPECT_EQ(0, api_.destroy());
    EXPECT_EQ(0, api_.destroy());
    ExpectNoEngine();
}

TEST_F(Exports, ASecondInitialisationKeepsTheFirstEngine) {
    ASSERT_EQ(0, Init(StatePath(), u"120", 0));
    const std::string host = ServerHost();
    EXPECT_EQ(QORRL_E_ENGINE_EXISTS, Init(StatePath(u"other.xml"), u"10", 1));
    EXPECT_EQ(QORRL_E_ENGINE_EXISTS,
              api_.init2(W(StatePath(u"other.xml")), W(u"10"), W(u"1"), nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(QORRL_E_ENGINE_EXISTS,
              api_.init1(W(StatePath(u"other.xml")), W(u"10"), W(u"1"), 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(host, ServerHost());
    EXPECT_FALSE(Exists(StatePath(u"other.xml")));
    EXPECT_EQ(0, api_.regular(1, W(u"core")));
}

TEST_F(Exports, AfterDestroyNothingAnswersAndInitialisationWorksAgain) {
    ASSERT_EQ(0, Init(StatePath(), u"120", 1));
    EXPECT_EQ(0, api_.destroy());
    ExpectNoEngine();
    EXPECT_EQ(0, Init(StatePath(), u"120", 1));
    const QorRLChar* id = nullptr;
    EXPECT_EQ(0, api_.machineId(&id));
}

TEST_F(Exports, MachineId2NeedsRoomForTheTerminator) {
    ASSERT_EQ(0, Init(StatePath(), u"120", 0));
    const QorRLChar* wide = nullptr;
    ASSERT_EQ(0, api_.machineId(&wide));
    ASSERT_NE(nullptr, wide);
    std::string expected;
    for (const QorRLChar* p = wide; *p != 0; ++p) expected.push_back(static_cast<char>(*p));
    const uint32_t length = static_cast<uint32_t>(expected.size());
    ASSERT_GT(length, 32u);  // 32 characters, "-", the second part

    std::vector<char> buffer(length + 1, '#');
    uint32_t required = 0;
    EXPECT_EQ(kBufferTooSmall, api_.machineId2(buffer.data(), length, &required));
    EXPECT_EQ(length + 1, required);
    EXPECT_EQ(std::string(length + 1, '#'), std::string(buffer.begin(), buffer.end()));  // untouched

    required = 0;
    EXPECT_EQ(0, api_.machineId2(buffer.data(), length + 1, &required));
    EXPECT_EQ(length + 1, required);
    EXPECT_EQ('\0', buffer[length]);
    EXPECT_EQ(expected, std::string(buffer.data()));
    EXPECT_EQ(0, api_.machineId2(buffer.data(), length + 1, nullptr));
}

TEST_F(Exports, ServerInfo2StoresThePortEvenWhenTheBufferIsTooSmall) {
    ASSERT_EQ(0, Init(StatePath(), u"120", 0));
    const QorRLChar* wide = nullptr;
    uint16_t port = 0;
    ASSERT_EQ(0, api_.serverInfo(&wide, &port));
    EXPECT_EQ(80, port);
    std::size_t length = 0;
    while (wide[length] != 0) ++length;

    char small[1] = {'#'};
    uint32_t required = 0;
    port = 0;
    EXPECT_EQ(kBufferTooSmall, api_.serverInfo2(small, sizeof small, &required, &port));
    EXPECT_EQ(80, port);
    EXPECT_EQ(length + 1, required);
    EXPECT_EQ('#', small[0]);
}

TEST_F(Exports, NullTextsCountAsEmpty) {
    // An empty state path names no folder a file could be written in.
    EXPECT_EQ(QORRL_E_STATE_FOLDER_MISSING,
              api_.init3(nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0));
    EXPECT_EQ(QORRL_E_STATE_FOLDER_MISSING, api_.init1(nullptr, W(u"10"), nullptr, 0, nullptr, 0, nullptr, nullptr));
    ExpectNoEngine();
}

// A thread of the host that starts and ends after the load must not unload
// the library: every export answers the same before and after it. The
// initialisations come last, each followed by a destroy, so that the same
// sequence gives the same answers.
TEST_F(Exports, AHostThreadEndingLeavesTheLibraryLoaded) {
    const std::u16string state = StatePath();
    auto answerEveryExport = [&] {
        const QorRLChar* text = nullptr;
        uint16_t port = 0;
        char buffer[64];
        uint32_t required = 0;
        return std::vector<QorRLResult>{
            api_.regular(1, W(u"core")),
            api_.regular2(1, W(u"core"), 0),
            api_.event(1, 1, W(u"event")),
            api_.event2(1, 1, W(u"event"), 0),
            api_.uiAction(1),
            api_.machineId(&text),
            api_.machineId2(buffer, sizeof buffer, &required),
            api_.serverInfo(&text, &port),
            api_.serverInfo2(buffer, sizeof buffer, &required, &port),
            api_.init3(W(state), W(u"120"), W(u"2013.0.1"), W(u"mk"), 0, nullptr, 0, nullptr, nullptr, 0),
            api_.destroy(),
            api_.init2(W(state), W(u"120"), W(u"2013.0.1"), W(u"mk"), 0, nullptr, 0, nullptr, nullptr),
            api_.destroy(),
            api_.init1(W(state), W(u"120"), W(u"2013.0.1"), 0, nullptr, 0, nullptr, nullptr),
            api_.destroy(),
        };
    };
    const std::vector<QorRLResult> before = answerEveryExport();
    EXPECT_EQ(0, before[9]);
    std::thread([] {}).join();
    EXPECT_EQ(answerEveryExport(), before);
}

TEST_F(Exports, WithoutProxyTheProxyArgumentsMayBeNull) {
    EXPECT_EQ(0, api_.init3(W(StatePath()), W(u"120"), W(u"1"), nullptr, 0, nullptr, 3128, nullptr, nullptr, 0));
    EXPECT_EQ(0, api_.destroy());
    EXPECT_EQ(0, api_.init1(W(StatePath()), W(u"120"), W(u"1"), 0, nullptr, 0, nullptr, nullptr));
}

// What one process recorded without a worker, the worker of the next
// initialisation sends at once: the new state file is due.
TEST_F(Exports, EightArgumentInitialisationStartsTheWorkerAndSendsAnEmptyMarketingId) {
    ASSERT_EQ(0, Init(StatePath(), u"120", 0));
    ASSERT_EQ(0, api_.regular(4, W(u"core")));
    ASSERT_EQ(0, api_.destroy());
    EXPECT_TRUE(server_.Requests().empty());

    ASSERT_EQ(0, api_.init1(W(StatePath()), W(u"120"), W(u"2.0"), 1, W(server_.HostWide()), server_.Port(), nullptr,
                            nullptr));
    ASSERT_TRUE(server_.WaitForRequests(1, kServerWaitMs));
    const std::string query = QueryOf(server_.Requests()[0]);
    EXPECT_TRUE(HasPair(query, "marketing_id=")) << query;
    EXPECT_TRUE(HasPair(query, "lic=4")) << query;
    EXPECT_TRUE(HasPair(query, "usage=1")) << query;
}

TEST_F(Exports, OnlyApplicationIdsTenAndFifteenGiveTheStateFileItsAccessList) {
    struct Case {
        const char16_t* appId;
        bool accessList;
    };
    const Case cases[] = {{u"10", true}, {u"15", true}, {u"010", false}, {u"1", false}, {u"10 ", false}};
    int n = 0;
    for (const Case& c : cases) {
        const std::u16string path = StatePath(u"state" + std::u16string(1, static_cast<char16_t>(u'a' + n++)));
        SCOPED_TRACE(std::string(c.appId, c.appId + std::char_traits<char16_t>::length(c.appId)));
        ASSERT_EQ(0, Init(path, c.appId, 0));
        EXPECT_EQ(0, api_.destroy());
        EXPECT_EQ(c.accessList, HasStateFileAccessList(path)) << DescribeFileAccess(path);
    }
}

TEST_F(Exports, AStatePathInAMissingDirectoryFailsAndCreatesNothing) {
    const std::u16string missing = dir_.Join(u"missing");
    const std::u16string path = missing + Separator() + u"state.xml";
    EXPECT_EQ(QORRL_E_STATE_FOLDER_MISSING, Init(path, u"120", 1));
    EXPECT_FALSE(Exists(missing));
    ExpectNoEngine();
    EXPECT_EQ(0, Init(StatePath(), u"120", 0));
}

// This process records without a worker; a second host program on the same
// state path runs the worker. Both use one engine lock, and every row this
// process recorded reaches the server once, through the other.
TEST_F(Exports, TwoHostProcessesShareTheStateFileAndItsLock) {
    const std::u16string path = StatePath();
    ASSERT_EQ(0, Init(path, u"120", 0));
    for (int lic = 1; lic <= 3; ++lic) ASSERT_EQ(0, api_.regular2(lic, W(u"core"), 0));
    ASSERT_EQ(0, api_.regular2(1, W(u"core"), 0));  // the same row again: counted, not added

    const std::string gateName = "qor-exports-gate-" + std::to_string(server_.Port());
    MutexHolder gate;
    const std::u16string gateWide = U16(gateName);
    ASSERT_GE(gate.CreateNamed(reinterpret_cast<const WideChar*>(gateWide.c_str()), gateWide.size(), nullptr), 0);
    ASSERT_GE(gate.Wait(0), 0);

    ChildProcess other;
    ASSERT_TRUE(other.Start("exports_host", {QOR_REPORT_LIBRARY_PATH, std::string(path.begin(), path.end()),
                                             std::to_string(server_.Port()), gateName}));
    const bool sent = server_.WaitForRequests(3, kServerWaitMs);
    gate.Release();
    std::uint32_t exitCode = 1;
    ASSERT_TRUE(other.Wait(kServerWaitMs, &exitCode));
    EXPECT_EQ(0u, exitCode);
    ASSERT_TRUE(sent);

    const std::vector<RecordedRequest> requests = server_.Requests();
    ASSERT_EQ(3u, requests.size());
    for (int lic = 1; lic <= 3; ++lic) {
        const std::string query = QueryOf(requests[static_cast<std::size_t>(lic - 1)]);
        EXPECT_TRUE(HasPair(query, "lic=" + std::to_string(lic))) << query;
        EXPECT_TRUE(HasPair(query, lic == 1 ? "usage=2" : "usage=1")) << query;
    }
    // The rows were removed from the shared file: this process sees that it
    // changed, and recording starts from the empty list.
    EXPECT_EQ(0, api_.regular2(9, W(u"later"), 0));
    EXPECT_EQ(0, api_.destroy());
    EXPECT_EQ(3u, server_.Requests().size());
}

// The report exports answer "no engine" until an initialisation succeeds,
// whatever their arguments, and leave nothing behind.
TEST_F(Exports, ReportsWithoutEngineAnswerNoEngine) {
    for (const QorRLChar* text : {W(u"AV"), static_cast<const QorRLChar*>(nullptr)}) {
        EXPECT_EQ(QORRL_E_NO_ENGINE, api_.regular(1, text));
        EXPECT_EQ(QORRL_E_NO_ENGINE, api_.regular2(1, text, 1));
        EXPECT_EQ(QORRL_E_NO_ENGINE, api_.event(5, 3, text));
        EXPECT_EQ(QORRL_E_NO_ENGINE, api_.event2(5, 3, text, 2));
    }
    EXPECT_EQ(QORRL_E_NO_ENGINE, api_.uiAction(0x12345));
    ExpectNoEngine();
}

}  // namespace
}  // namespace qor::test
