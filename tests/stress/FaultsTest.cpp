// Faults a host meets: its process killed while it records, a server that
// is down or answers badly, a state folder that becomes read-only, and a
// library unloaded right after QorRLDestroy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "report_endpoint/ReportDescription.h"
#include "stress/HostExports.h"
#include "stress/HostPlatform.h"
#include "stress/StateFileProbe.h"
#include "support/ChildProcess.h"
#include "support/HttpTestServer.h"

namespace qor::test {
namespace {

constexpr std::uint32_t kHostStartMilliseconds = 60000;
constexpr std::uint32_t kRequestMilliseconds = 20000;

// A count from the environment for the full-length run, else the short one.
unsigned Repetitions(const char* name, unsigned shortRun) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : shortRun;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The 8 hexadecimal digits a commanded host answers with.
bool ReceiveResult(ChildProcess& host, QorRLResult& result) {
    std::string text;
    char c = 0;
    while (text.size() < 8 && host.Receive(kHostStartMilliseconds, &c)) text.push_back(c);
    if (text.size() != 8) return false;
    result = static_cast<QorRLResult>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

QorRLResult Command(ChildProcess& host, char command) {
    QorRLResult result = 1;
    if (!host.Send(command) || !ReceiveResult(host, result)) ADD_FAILURE() << "no answer to " << command;
    return result;
}

// Each round starts a host that records without end, kills it after a
// random number of recordings and loads the file: it must load, and hold
// every recording the host confirmed, plus at most the one in flight.
TEST(KilledHost, StateFileLoadsAndOnlyTheRecordingInFlightIsMissing) {
    const unsigned kills = Repetitions("QOR_RELIABILITY_KILLS", 25);
    ScratchFolder folder("kill");
    const std::string state = folder.File("state.xml");
    ASSERT_EQ(0, PrepareStateFile(state));
    std::mt19937 random(20261222);
    std::int64_t held = 0;
    unsigned inFlightWritten = 0;
    for (unsigned round = 0; round < kills; ++round) {
        ChildProcess host;
        ASSERT_TRUE(host.Start("stress_host", {"record", "state=" + state}, true));
        const unsigned wanted = 1 + random() % 40;
        std::int64_t confirmed = 0;
        char c = 0;
        while (confirmed < wanted && host.Receive(kHostStartMilliseconds, &c)) ++confirmed;
        ASSERT_EQ(wanted, confirmed) << "round " << round;
        // The kill lands inside one of the next recordings.
        const unsigned more = random() % 4;
        for (unsigned i = 0; i < more && host.Receive(kHostStartMilliseconds, &c); ++i) ++confirmed;
        ASSERT_TRUE(host.Kill());
        while (host.Receive(0, &c)) ++confirmed;
        const StateSummary summary = ReadStateFile(state);
        ASSERT_EQ(0, summary.load) << "round " << round;
        const std::int64_t inFile = summary.regularReports + summary.uiActions;
        ASSERT_GE(inFile, held + confirmed) << "round " << round << ": a confirmed recording is missing";
        ASSERT_LE(inFile, held + confirmed + 1) << "round " << round;
        inFlightWritten += static_cast<unsigned>(inFile - held - confirmed);
        held = inFile;
    }
    std::printf("%u kills survived, %lld recordings held, %u recordings in flight reached the file\n", kills,
                static_cast<long long>(held), inFlightWritten);
}

struct ServerFault {
    const char* name;
    bool down;  // nothing listens
    ScriptedAnswer answer;
    bool reportsStayQueued;  // the server did not take them
};

ScriptedAnswer Answer(int status, const std::string& body) {
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

ScriptedAnswer Endless() {
    ScriptedAnswer answer = Answer(200, "");
    answer.endless = true;
    return answer;
}

ScriptedAnswer Stalls() {
    ScriptedAnswer answer;
    answer.stall = true;
    return answer;
}

// An answer that arrives counts as delivered, whatever it says (500, 404,
// no schedule, too long): the row or batch is removed and the server is not
// asked again. Only a server that cannot be reached keeps them queued.
const ServerFault kServerFaults[] = {
    {"down", true, {}, true},
    {"answers500", false, Answer(500, "NextCall=60"), false},
    {"answers404", false, Answer(404, ""), false},
    {"answersGarbage", false, Answer(200, "\x01\x02<html>NextCal=5</html>\xff"), false},
    {"endlessBody", false, Endless(), false},
    {"acceptsAndStalls", false, Stalls(), true},
};

class FaultyServer : public ::testing::TestWithParam<ServerFault> {};

TEST_P(FaultyServer, QueuedReportsAreKeptOrDeliveredAndDestroyIsQuick) {
    const ServerFault& fault = GetParam();
    if (fault.answer.stall && !DestroyEndsStalledExchange()) {
        GTEST_SKIP() << "this HTTP client does not end a stalled exchange on QorRLDestroy";
    }
    ScratchFolder folder("server");
    const std::string state = folder.File("state.xml");
    ASSERT_EQ(0, PrepareStateFile(state));
    HttpTestServer server;
    server.SetDefaultAnswer(fault.answer.status, fault.answer.body);
    for (int i = 0; i < 8; ++i) server.Script(fault.answer);
    ASSERT_TRUE(server.Start());
    const std::uint16_t port = server.Port();
    if (fault.down) server.Stop();

    HostExports& exports = LoadedOnce();
    ASSERT_NE(nullptr, exports.library);
    // Recorded first, so that the worker's first cycle finds them due.
    ASSERT_EQ(0, exports.Initialize(state, port, false));
    for (int type = 0; type < 3; ++type) ASSERT_EQ(0, exports.regular(type, Wide(u"faulty")));
    ASSERT_EQ(0, exports.uiAction(1));
    ASSERT_EQ(0, exports.uiAction(2));
    ASSERT_EQ(0, exports.destroy());

    ASSERT_EQ(0, exports.Initialize(state, port, true));
    // Three rows, one request each, then the batch; a stalled first row
    // holds the rest back, a server that is down sees none.
    const std::size_t expected = fault.down ? 0 : fault.answer.stall ? 1 : 4;
    if (expected > 0) {
        ASSERT_TRUE(server.WaitForRequests(expected, kRequestMilliseconds));
    }
    if (!fault.reportsStayQueued) {
        // The event waits for the engine lock, which the worker holds from
        // the last send until its answer is saved.
        (void)exports.event(1, 0, Wide(u"after the batch"));
    }
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(0, exports.destroy());
    EXPECT_LT(SecondsSince(stopping), 1.0);
    server.Stop();

    const StateSummary left = ReadStateFile(state);
    ASSERT_EQ(0, left.load);
    if (fault.reportsStayQueued) {
        EXPECT_EQ(3, left.regularReports);
        EXPECT_EQ(2, left.uiActions);
    } else {
        // Every report either reached the server or is still queued.
        std::int64_t rowsSent = 0, actionsSent = 0;
        for (const auto& request : server.Requests()) {
            const endpoint::ReportDescription report = endpoint::DescribeRequest(request);
            if (report.kind == "regular") ++rowsSent;
            if (report.kind == "ui-actions") actionsSent += static_cast<std::int64_t>(report.uiActions.size());
        }
        EXPECT_EQ(3, rowsSent + left.rows);
        EXPECT_EQ(2, actionsSent + left.uiActions);
    }
    // The library still works after the fault.
    ASSERT_EQ(0, exports.Initialize(state, port, false));
    EXPECT_EQ(0, exports.regular(1, Wide(u"after")));
    EXPECT_EQ(0, exports.destroy());
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyServer, ::testing::ValuesIn(kServerFaults),
                         [](const ::testing::TestParamInfo<ServerFault>& info) { return info.param.name; });

// Natively the host runs as an ordinary user (root writes any file): under
// root as the test user, on a file it may write until the folder and file
// are made read-only; on Windows while the test holds the file open
// sharing only reading.
TEST(ReadOnlyStateFolder, RecordingsFailWithAccessDeniedAndRecoverWhenWritable) {
    std::string user;
    if (!HostUserForModeChecks(user)) GTEST_SKIP() << "run as root, it needs the test user to run a host as";
    ScratchFolder folder("readonly");
    const std::string state = folder.File("state.xml");
    ASSERT_EQ(0, PrepareStateFile(state));
    ASSERT_TRUE(SetUnwritable(state, false));
    HttpTestServer server;
    server.SetDefaultAnswer(200, "NextCall=86400");
    ASSERT_TRUE(server.Start());

    ChildProcess host;
    std::vector<std::string> arguments = {"commands", "state=" + state, "port=" + std::to_string(server.Port())};
    if (!user.empty()) arguments.push_back("user=" + user);
    ASSERT_TRUE(host.Start("stress_host", arguments, true));
    QorRLResult init = 1;
    ASSERT_TRUE(ReceiveResult(host, init));
    ASSERT_EQ(0, init);
    EXPECT_EQ(0, Command(host, 'r'));
    EXPECT_EQ(0, Command(host, 'u'));

    ASSERT_TRUE(SetUnwritable(state, true));
    EXPECT_EQ(QORRL_E_STATE_NOT_WRITTEN, Command(host, 'r'));
    EXPECT_EQ(QORRL_E_STATE_NOT_WRITTEN, Command(host, 'u'));
    // Each failed save is told to the server as an event.
    ASSERT_TRUE(server.WaitForRequests(2, kRequestMilliseconds));
    const std::vector<RecordedRequest> events = server.Requests();
    EXPECT_EQ("XML save file error", *endpoint::DescribeRequest(events[0]).Value("desc"));
    EXPECT_EQ("XML save file error (UI)", *endpoint::DescribeRequest(events[1]).Value("desc"));

    ASSERT_TRUE(SetUnwritable(state, false));
    EXPECT_EQ(0, Command(host, 'r'));
    EXPECT_EQ(0, Command(host, 'u'));
    EXPECT_EQ(0, Command(host, 'q'));
    std::uint32_t status = 1;
    ASSERT_TRUE(host.Wait(kHostStartMilliseconds, &status));
    EXPECT_EQ(0u, status);
    // What was recorded while the file could not be written was kept and
    // reached the file with the next save.
    const StateSummary summary = ReadStateFile(state);
    EXPECT_EQ(0, summary.load);
    EXPECT_EQ(3, summary.regularReports);
    EXPECT_EQ(3, summary.uiActions);
}

// Load, record, initialise with the worker, destroy, unload: half of the
// rounds while the worker's exchange is in flight. Where the destroy ends a
// stalled exchange the server never answers, and every row stays queued;
// elsewhere it answers after a while, so the destroy waits for that answer
// and the row it carried is delivered. A request left to its own thread
// (WinINet under Wine) keeps the library mapped until that thread ends; no
// thread started in the library may be left once its image is gone, also
// after the server has gone and every such request has ended.
TEST(UnloadAfterDestroy, LeavesNoThreadOfTheLibraryAndNeverCrashes) {
    const unsigned rounds = Repetitions("QOR_RELIABILITY_UNLOADS", 20);
    const bool stalls = DestroyEndsStalledExchange();
    ScratchFolder folder("unload");
    const std::string state = folder.File("state.xml");
    ASSERT_EQ(0, PrepareStateFile(state));
    // A sanitizer's runtime starts a thread of its own with the process's
    // first thread; one started and ended here leaves only what stays.
    std::thread([] {}).join();
    const int threadsBefore = ProcessThreadCount();
    std::int64_t usageSent = 0;
    double longestDestroy = 0;
    unsigned pinnedRounds = 0;
    ModuleRange lastImage;
    {
        HttpTestServer server;
        ScriptedAnswer inFlight;
        inFlight.stall = stalls;
        inFlight.delayMilliseconds = stalls ? 0 : 1500;
        server.SetDefaultAnswer(200, "");
        // Where exchanges stall, every other one is closed after a moment
        // instead, so that requests left to their own threads also end (and
        // free the library) while the rounds go on.
        ScriptedAnswer closedSoon;
        closedSoon.holdMilliseconds = 200;
        for (unsigned i = 0; i < rounds; ++i) server.Script(stalls && i % 2 == 1 ? closedSoon : inFlight);
        ASSERT_TRUE(server.Start());
        HostExports exports;
        std::size_t requests = 0;
        for (unsigned round = 0; round < rounds; ++round) {
            ASSERT_TRUE(exports.Load()) << "round " << round;
            const ModuleRange image = RangeOfLibrary(exports.library);
            ASSERT_EQ(0, exports.Initialize(state, server.Port(), false)) << "round " << round;
            ASSERT_EQ(0, exports.regular(1, Wide(u"in flight"))) << "round " << round;
            ASSERT_EQ(0, exports.destroy());
            ASSERT_EQ(0, exports.Initialize(state, server.Port(), true)) << "round " << round;
            // Its row is due: the worker sends it at once.
            if (round % 2 == 0) {
                ASSERT_TRUE(server.WaitForRequests(++requests, kRequestMilliseconds)) << "round " << round;
            }
            const auto stopping = std::chrono::steady_clock::now();
            ASSERT_EQ(0, exports.destroy());
            const double destroySeconds = SecondsSince(stopping);
            if (destroySeconds > longestDestroy) longestDestroy = destroySeconds;
            if (stalls) {
                EXPECT_LT(destroySeconds, 1.0) << "round " << round;
            }
            exports.Unload();
            lastImage = image;
            if (ImageStillMapped(image)) {
                ++pinnedRounds;
            } else {
                // A thread that freed the library as its last act may still
                // be on its way out of the system's exit call.
                const int left = WaitForThreadsStartedIn(image, 5000);
                if (left >= 0) {
                    ASSERT_EQ(0, left) << "round " << round;
                }
            }
            // A worker of an odd round may have sent before its destroy.
            requests = server.Requests().size();
        }
        server.Stop();
        // With the server gone, every request still on its own thread ends,
        // and the last reference to the library with it.
        EXPECT_TRUE(WaitUntilImageUnmapped(lastImage, 60000));
        const int left = WaitForThreadsStartedIn(lastImage, 5000);
        if (left >= 0) {
            EXPECT_EQ(0, left);
        }
        for (const auto& request : server.Requests()) {
            const endpoint::ReportDescription report = endpoint::DescribeRequest(request);
            const std::string* usage = report.Value("usage");
            if (report.kind == "regular" && usage != nullptr) usageSent += std::atoll(usage->c_str());
        }
    }
    std::printf(
        "%u unloads, %s exchanges in flight, longest destroy %.3f s, %u unloads left the library mapped "
        "for a request still on its own thread\n",
        rounds, stalls ? "stalled" : "answered late", longestDestroy, pinnedRounds);
    // Natively the whole process's threads: the server's have ended too.
    if (ThreadsStartedIn(ModuleRange()) < 0) {
        EXPECT_EQ(threadsBefore, ProcessThreadCount());
    }
    const StateSummary summary = ReadStateFile(state);
    EXPECT_EQ(0, summary.load);
    // Nothing recorded is lost: a stalled exchange keeps its row, an
    // answered one delivered it.
    EXPECT_EQ(static_cast<std::int64_t>(rounds), summary.regularReports + (stalls ? 0 : usageSent));
}

}  // namespace
}  // namespace qor::test
