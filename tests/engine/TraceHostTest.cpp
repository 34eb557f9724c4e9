// The trace as a host developer meets it: the built library loaded at run
// time, QORRL_TRACE set in the process's environment, and the test server
// standing in as the proxy through which every report travels.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LockBlocker.h"
#include "QorBuildSettings.h"
#include "TestFiles.h"
#include "engine/ReportLibraryApi.h"
#include "protocol/TextHelpers.h"
#include "runtime/folders/TestEnvironment.h"
#include "support/HttpTestServer.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// Distinctive values, so that a secret that leaks into the trace is found.
const char kProxyUser[] = "trace-proxy-user-5c2e";
const char kProxyPassword[] = "trace-proxy-password-93af";
const char kAnswer[] = "NextCall=86400&NextUICall=3600";

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of each line after its time, process and thread.
std::vector<std::string> TraceMessages(const fs::path& file) {
    const std::regex prefix(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z pid=\d+ tid=\d+ (.*))");
    std::vector<std::string> messages;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, prefix)) << line;
        messages.push_back(match[1].str());
    }
    return messages;
}

class TraceHost : public ::testing::Test {
protected:
    void SetUp() override {
        server_.SetDefaultAnswer(200, kAnswer);
        ASSERT_TRUE(server_.Start());

        ASSERT_TRUE(api_.Load(QOR_REPORT_LIBRARY_PATH)) << QOR_REPORT_LIBRARY_PATH;
    }
    void TearDown() override {
        if (api_.destroy != nullptr) api_.destroy();
        api_.Unload();
        RemoveVariable("QORRL_TRACE");
        server_.Stop();
    }

    // Every report goes through the test server as the proxy, with
    // credentials.
    QorRLResult Initialize(int32_t startWorker) {
        const std::u16string state = state_.u16string();
        const std::u16string proxyHost = server_.HostWide();
        return api_.init3(W(state), W(u"120"), W(u"9.8.7-trace"), W(u"mkt-trace"), 1, W(proxyHost), server_.Port(),
                          W(U16(kProxyUser)), W(U16(kProxyPassword)), startWorker);
    }

    // Another writer of the state file makes both due times lie in the past.
    void MakeEverythingDueFromOutside() {
        std::string xml = ReadFile(state_);
        xml = std::regex_replace(xml, std::regex(R"(NEXT_CONNECTION="\d+")"), R"(NEXT_CONNECTION="1")");
        xml = std::regex_replace(xml, std::regex(R"(NEXT_UI_CONNECTION="\d+")"), R"(NEXT_UI_CONNECTION="1")");
        std::ofstream(state_, std::ios::binary | std::ios::trunc) << xml;
    }

    // The worker writes its wait after its sends; the test goes on only
    // once it is there (bounded).
    bool WaitForTraceText(const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (ReadFile(trace_).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Records one report of every kind, with a change of the state file by
    // another writer in between, then lets a worker send what was recorded.
    void RunEveryLineKind() {
        ASSERT_EQ(0, Initialize(0));
        ASSERT_EQ(0, api_.event(5, 3, W(u"trace event text")));
        ASSERT_EQ(0, api_.uiAction(0x1234));
        ASSERT_EQ(0, api_.regular2(7, W(u"TraceComponents"), 1));
        MakeEverythingDueFromOutside();
        ASSERT_EQ(0, api_.regular(8, W(u"OtherComponents")));
        ASSERT_EQ(0, api_.destroy());

        ASSERT_EQ(0, Initialize(1));
        ASSERT_TRUE(server_.WaitForRequests(4, 30000));
        ASSERT_TRUE(WaitForTraceText("worker wait"));
        ASSERT_EQ(0, api_.destroy());
    }

    HttpTestServer server_;
    TempDir dir_;
    const fs::path state_ = fs::path(dir_.Join(u"state.xml"));
    const fs::path trace_ = fs::path(dir_.Join(u"trace.log"));
    ReportLibraryApi api_;
};

TEST_F(TraceHost, RunGivesTheLinesInOrder) {
    SetVariable("QORRL_TRACE", trace_.string().c_str());
    RunEveryLineKind();

    const std::vector<std::string> messages = TraceMessages(trace_);
    // The pairs as the server decodes them from Base64: values stay
    // percent-encoded.
    const std::string pairs = R"(pairs=\[v=\S+ pid=120 pv=9%2E8%2E7%2Dtrace mid=\S+ )";
    const std::vector<std::string> expected = {
        R"(init result=0x00000000 state=".*state.xml" server=app_id_host:80 proxy=on proxy_server=127\.\d+\.\d+\.\d+:\d+ )"
        R"(proxy_user=set worker=off machine_id=\S+ next_connection=\S+\(due\) next_ui_connection=never )"
        R"(queued_rows=0 queued_reports=0 queued_ui_actions=0)",
        "exchange event GET " + pairs +
            R"(lic=3 components= .*action=5 desc=trace%20event%20text usage=0\] )"
            R"(status=200 result=0x00000000 next_connection=\S+ delay=86400s next_ui_connection=\S+ ui_delay=3600s)",
        R"(record QorRLEventReport action=5 lic=3 desc="trace event text" result=0x00000000)",
        R"(record QorRLUIActionReport action_id=0x1234 result=0x00000000)",
        // The event's answer set both due times a delay ahead.
        R"(queued ui actions go at \S+ \(local time, in 3[56]\d\d s\), sent by a worker of another process )"
        R"(\(worker=off here\))",
        R"(record QorRLRegularReport2 lic=7 components="TraceComponents" expired=1 result=0x00000000)",
        R"(queued regular rows go at \S+ \(local time, in 86[34]\d\d s\), sent by a worker of another process )"
        R"(\(worker=off here\))",
        R"(reload state file changed by another process path=".*state.xml")",
        R"(record QorRLRegularReport lic=8 components="OtherComponents" result=0x00000000)",
        R"(queued regular rows are due since \S+ \(local time\): a worker of another process \(worker=off here\) )"
        R"(sends them in its next cycle)",
        R"(destroy stop took \d+ us)",
        // What the first engine left queued, both due times passed.
        R"(init result=0x00000000 .* worker=starts machine_id=\S+ next_connection=\S+\(due\) )"
        R"(next_ui_connection=\S+\(due\) queued_rows=2 queued_reports=2 queued_ui_actions=1)",
        "exchange regular GET " + pairs + R"(lic=7 components=TraceComponents .*usage=1 exp=1\] status=200 .*)",
        "exchange regular GET " + pairs + R"(lic=8 components=OtherComponents .*usage=1\] status=200 .*)",
        "exchange ui POST " + pairs + R"(lic= .*usage=0\] status=200 result=0x00000000 .*ui_delay=3600s)",
        R"(worker wait 3600000 ms until \S+ \(local time\))",
        R"(worker end result=0x00000000)",
        R"(destroy stop took \d+ us)",
    };
    ASSERT_EQ(messages.size(), expected.size()) << ReadFile(trace_);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(std::regex_match(messages[i], std::regex(expected[i]))) << i << ": " << messages[i];
    }
}

// A failed exchange's line says why, and whether the server has the report:
// "answered" only for an answer of the server itself.
TEST_F(TraceHost, FailedExchangeSaysWhy) {
    SetVariable("QORRL_TRACE", trace_.string().c_str());
    ASSERT_EQ(0, Initialize(0));
    server_.Script(500, "");
    EXPECT_EQ(static_cast<QorRLResult>(0xE0010005u), api_.event(6, 3, W(u"answered")));
    // The proxy refuses the credentials the host gave.
    server_.RequireProxyCredentials(kProxyUser, "another password");
    EXPECT_EQ(static_cast<QorRLResult>(0xE0010220u), api_.event(6, 3, W(u"refused")));
    ASSERT_EQ(0, api_.destroy());
    const std::string trace = ReadFile(trace_);
    EXPECT_TRUE(std::regex_search(trace, std::regex(R"(desc=answered usage=0\] status=500 result=0xE0010005 )"
                                                    R"(why=answered: the server has the event)")))
        << trace;
    EXPECT_TRUE(std::regex_search(trace, std::regex(R"(desc=refused usage=0\] status=407 result=0xE0010220 )"
                                                    R"(why=proxy_refused: the event is lost)")))
        << trace;
}

TEST_F(TraceHost, NoSecretReachesTheTrace) {
    SetVariable("QORRL_TRACE", trace_.string().c_str());
    server_.RequireProxyCredentials(kProxyUser, kProxyPassword);
    RunEveryLineKind();
    // A failed exchange is traced by a line of its own: an event that the
    // server answers with 500.
    ASSERT_EQ(0, Initialize(0));
    server_.Script(500, "");
    EXPECT_EQ(static_cast<QorRLResult>(0xE0010005u), api_.event(6, 3, W(u"failing event text")));
    ASSERT_EQ(0, api_.destroy());

    const std::string trace = ReadFile(trace_);
    ASSERT_NE(trace.find("proxy_user=set"), std::string::npos);
    EXPECT_TRUE(std::regex_search(trace, std::regex(R"(exchange event GET pairs=\[v=\S+ .*action=6 )"
                                                    R"(desc=failing%20event%20text usage=0\] status=500 )"
                                                    R"(result=0xE0010005 why=answered: the server has the event)")))
        << trace;
    std::vector<std::string> secrets = {
        std::string(qor::settings::kSigningText), std::string(qor::settings::kStorageKey), std::string(kProxyPassword),
        std::string(kProxyUser), Narrow(std::u16string(qor::settings::kDefaultServerHost))};
    for (const qor::settings::ServerHostEntry& entry : qor::settings::kServerHosts)
        secrets.push_back(Narrow(std::u16string(entry.host)));
    for (const std::string& secret : secrets) {
        EXPECT_EQ(trace.find(secret), std::string::npos) << "a build setting in the trace";
    }
    // The digest's input is the Base64 text followed by the signing text;
    // not even the Base64 text is written.
    const auto requests = server_.Requests();
    ASSERT_GE(requests.size(), 5u);
    for (const auto& request : requests) {
        const std::string target = request.Target();
        const std::size_t start = target.find("/?") + 2;
        const std::string base64 = target.substr(start, target.find("&z=") - start);
        ASSERT_GT(base64.size(), 40u);
        EXPECT_EQ(trace.find(base64.substr(0, 40)), std::string::npos) << base64;
    }
}

// Initialisation that fails at the state file answers a code that names the
// cause, and its trace line names the step, the path and the result the
// code stands for.
TEST_F(TraceHost, StateFileFailuresNameTheirCauseAndPath) {
    struct Case {
        const char* name;
        fs::path state;
        QorRLResult result;
        std::string cause;  // a pattern
    };
    fs::create_directory(fs::path(dir_.Join(u"a-folder")));
    const Case cases[] = {
        {"missing folder", fs::path(dir_.Join(u"missing")) / "state.xml", QORRL_E_STATE_FOLDER_MISSING,
         "0xE001003E"},
        {"a folder at the path", fs::path(dir_.Join(u"a-folder")), QORRL_E_FILE_NOT_REGULAR, "0xE0010201"},
    };
    SetVariable("QORRL_TRACE", trace_.string().c_str());
    for (const Case& c : cases) {
        fs::remove(trace_);
        const std::u16string state = c.state.u16string();
        EXPECT_EQ(c.result, api_.init3(W(state), W(u"120"), W(u"1.0"), nullptr, 0, nullptr, 0, nullptr, nullptr, 0))
            << c.name;
        const std::vector<std::string> messages = TraceMessages(trace_);
        ASSERT_EQ(messages.size(), 1u) << c.name;
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(c.result));
        const std::string expected = std::string("init result=") + code + " failed=state path=\".*" +
                                     c.state.filename().string() + "\" cause=" + c.cause + " state=.*";
        EXPECT_TRUE(std::regex_match(messages[0], std::regex(expected))) << c.name << ": " << messages[0];
    }
}

// Initialisation that cannot create or open the state file's lock.
TEST_F(TraceHost, ALockThatCannotBeCreatedIsNamedInTheCodeAndTheTrace) {
    LockBlocker blocker;
    if (!blocker.Block(LockNameOf(state_.u16string()))) GTEST_SKIP() << "no way to block the lock here";
    SetVariable("QORRL_TRACE", trace_.string().c_str());
    const std::u16string state = state_.u16string();
    EXPECT_EQ(QORRL_E_ENGINE_LOCK_FAILED,
              api_.init3(W(state), W(u"120"), W(u"1.0"), nullptr, 0, nullptr, 0, nullptr, nullptr, 0));
    const std::vector<std::string> messages = TraceMessages(trace_);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        messages[0], std::regex(R"(init result=0xE0010211 failed=lock path=".*state_xml" cause=0x[0-9A-F]{8} .*)")))
        << messages[0];
    EXPECT_FALSE(fs::exists(state_)) << "nothing is written before the lock is held";
}

// What comes of a failed exchange: a row the server did not get says when
// its next try comes (a delay later, not "unchanged"), and an exchange that
// QorRLDestroy cuts off is traced before destroy's own line.
TEST_F(TraceHost, FailedAndCutOffExchangesSayWhatComesNext) {
    SetVariable("QORRL_TRACE", trace_.string().c_str());
    ASSERT_EQ(0, Initialize(0));
    ASSERT_EQ(0, api_.regular(4, W(u"KeptComponents")));
    ASSERT_EQ(0, api_.destroy());

    ScriptedAnswer closed;
    closed.closeWithoutAnswer = true;
    server_.Script(closed);
    ASSERT_EQ(0, Initialize(1));
    ASSERT_TRUE(WaitForTraceText("worker wait")) << ReadFile(trace_);
    ASSERT_EQ(0, api_.destroy());

    MakeEverythingDueFromOutside();
    server_.ScriptStall();
    ASSERT_EQ(0, Initialize(1));
    ASSERT_TRUE(server_.WaitForRequests(2, 30000));
    ASSERT_EQ(0, api_.destroy());

    const std::string trace = ReadFile(trace_);
    EXPECT_TRUE(std::regex_search(trace, std::regex(R"(exchange regular GET pairs=\[.*lic=4 .*\] status=0 )"
                                                    R"(result=0x\w+ why=closed_without_answer: the row stays queued: )"
                                                    R"(next try about \S+ \(local time, one delay: \d+s\))")))
        << trace;
    EXPECT_TRUE(std::regex_search(trace, std::regex(R"(exchange regular GET pairs=\[.*lic=4 .*\] status=0 )"
                                                    R"(result=0x\w+ why=cancelled: QorRLDestroy ended the exchange: )"
                                                    R"(the row stays queued for the next engine's worker\n[\s\S]*)"
                                                    R"(destroy stop took \d+ us)")))
        << trace;
}

TEST_F(TraceHost, OffLeavesNoFile) {
    for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
        if (setting == nullptr)
            RemoveVariable("QORRL_TRACE");
        else
            SetVariable("QORRL_TRACE", setting);
        ASSERT_EQ(0, Initialize(0));
        ASSERT_EQ(0, api_.regular(1, W(u"AV")));
        ASSERT_EQ(0, api_.destroy());
    }
    // The state file and its rollback record, nothing else.
    for (const auto& entry : fs::directory_iterator(fs::path(dir_.Path())))
        EXPECT_TRUE(entry.path().filename() == "state.xml" || entry.path().filename() == "state.xml.rollback")
            << entry.path();
}

}  // namespace
}  // namespace qor::test
