// stress_load: N host processes share one state file, each recording M
// regular reports and M UI actions through the exports, while the first of
// them runs the worker against the test server. Afterwards the schedule is
// made due and one more host sends what is still queued. The server must
// then have received, summed over the usage values, exactly the regular
// reports recorded (per host and licence type), and every UI action once,
// at a time within its call, unless a later action of the same time
// replaced it; nothing is left queued. Prints the figures; exit 0 when held.
//
//   stress_load [--processes N] [--recordings M]     (default 8 and 1000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report_endpoint/ReportDescription.h"
#include "stress/StateFileProbe.h"
#include "support/ChildProcess.h"
#include "support/HttpTestServer.h"

namespace {

using qor::test::ChildProcess;

constexpr std::uint32_t kHostMilliseconds = 30u * 60u * 1000u;
constexpr std::uint32_t kFlushMilliseconds = 120u * 1000u;

struct UiCall {
    long long before = 0;
    long long after = 0;
    bool recorded = false;
};

// What the hosts say they recorded.
struct Recorded {
    std::map<unsigned, UiCall> uiActions;                      // by action id
    std::map<std::pair<std::string, int>, long long> regular;  // (components, licence type) to count
    long long uiRefused = 0;
    long long regularTotal = 0;
};

// What the server received.
struct Received {
    std::map<std::pair<std::string, int>, long long> regular;
    std::multimap<unsigned, long long> uiActions;  // id to milliseconds
    long long regularTotal = 0;
    long long regularRequests = 0;
    long long uiBatches = 0;
    long long events = 0;
    long long other = 0;
    long long badDigests = 0;
};

bool ReadHostLog(const std::string& path, Recorded& recorded) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "ui") {
            unsigned id = 0;
            UiCall call;
            std::string result;
            fields >> id >> call.before >> call.after >> result;
            call.recorded = result == "00000000";
            if (!call.recorded) ++recorded.uiRefused;
            recorded.uiActions[id] = call;
        } else if (kind == "regular") {
            std::string components;
            int type = 0;
            long long count = 0;
            fields >> components >> type >> count;
            recorded.regular[{components, type}] += count;
            recorded.regularTotal += count;
        }
    }
    return true;
}

Received Tally(const std::vector<qor::test::RecordedRequest>& requests) {
    Received received;
    for (const auto& request : requests) {
        const qor::endpoint::ReportDescription report = qor::endpoint::DescribeRequest(request);
        if (report.digest != qor::endpoint::DigestVerdict::Verified) ++received.badDigests;
        if (report.kind == "regular") {
            const std::string* components = report.Value("components");
            const std::string* type = report.Value("lic");
            const std::string* usage = report.Value("usage");
            if (components == nullptr || type == nullptr || usage == nullptr) {
                ++received.other;
                continue;
            }
            const long long count = std::atoll(usage->c_str());
            received.regular[{*components, std::atoi(type->c_str())}] += count;
            received.regularTotal += count;
            ++received.regularRequests;
        } else if (report.kind == "event") {
            ++received.events;
        } else if (report.kind == "ui-actions" && !report.bodyMalformed) {
            for (const auto& action : report.uiActions)
                received.uiActions.emplace(action.actionId, action.epochMilliseconds);
            ++received.uiBatches;
        } else {
            ++received.other;
        }
    }
    return received;
}

// Every received action once and within its call; a recorded action that
// is missing must have been replaced by another one of the same time.
long long CheckUiActions(const Recorded& recorded, const Received& received, long long& replaced) {
    long long faults = 0;
    std::multiset<long long> times;
    for (const auto& action : received.uiActions) times.insert(action.second);
    for (auto it = received.uiActions.begin(); it != received.uiActions.end(); ++it) {
        const auto call = recorded.uiActions.find(it->first);
        if (received.uiActions.count(it->first) != 1) {
            std::printf("FAULT: UI action %u received %zu times\n", it->first, received.uiActions.count(it->first));
            ++faults;
        } else if (call == recorded.uiActions.end() || !call->second.recorded) {
            std::printf("FAULT: UI action %u received but never recorded\n", it->first);
            ++faults;
        } else if (it->second < call->second.before || it->second > call->second.after) {
            std::printf("FAULT: UI action %u carries %lld, outside its call %lld..%lld\n", it->first, it->second,
                        call->second.before, call->second.after);
            ++faults;
        }
    }
    replaced = 0;
    for (const auto& [id, call] : recorded.uiActions) {
        if (!call.recorded || received.uiActions.count(id) != 0) continue;
        if (times.lower_bound(call.before) != times.upper_bound(call.after)) {
            ++replaced;
        } else {
            std::printf("FAULT: UI action %u recorded but never received\n", id);
            ++faults;
        }
    }
    return faults;
}

bool WaitFor(ChildProcess& child, std::uint32_t milliseconds, const char* what) {
    std::uint32_t status = 0;
    if (!child.Wait(milliseconds, &status)) {
        std::printf("FAULT: %s did not end\n", what);
        return false;
    }
    if (status != 0) {
        std::printf("FAULT: %s ended with status %u\n", what, status);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned processes = 8;
    unsigned recordings = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const unsigned value = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        if (option == "--processes")
            processes = value;
        else if (option == "--recordings")
            recordings = value;
    }
    if (processes < 1 || recordings < 1 || static_cast<unsigned long>(processes) * recordings > 0x10000ul) {
        std::fprintf(stderr, "usage: stress_load [--processes N] [--recordings M], N * M at most 65536\n");
        return 2;
    }

    qor::test::ScratchFolder folder("stress-load");
    const std::string state = folder.File("state.xml");
    qor::test::HttpTestServer server;
    server.SetDefaultAnswer(200, "NextCall=86400\r\nNextUICall=86400");
    if (!server.Start() || qor::test::PrepareStateFile(state) < 0) {
        std::printf("FAULT: no server or no state file\n");
        return 1;
    }
    const std::string port = std::to_string(server.Port());
    const auto started = std::chrono::steady_clock::now();

    // Host 0 runs the worker and holds its engine until the others are done.
    std::vector<std::unique_ptr<ChildProcess>> hosts;
    for (unsigned i = 0; i < processes; ++i) {
        auto host = std::make_unique<ChildProcess>();
        const std::vector<std::string> arguments = {"load",
                                                    "state=" + state,
                                                    "port=" + port,
                                                    "worker=" + std::string(i == 0 ? "1" : "0"),
                                                    "process=" + std::to_string(i),
                                                    "recordings=" + std::to_string(recordings),
                                                    "log=" + folder.File("host" + std::to_string(i) + ".log"),
                                                    "hold=" + std::string(i == 0 ? "1" : "0")};
        if (!host->Start("stress_host", arguments, i == 0)) {
            std::printf("FAULT: host %u did not start\n", i);
            return 1;
        }
        hosts.push_back(std::move(host));
    }
    bool held = true;
    for (unsigned i = 1; i < processes; ++i) held = WaitFor(*hosts[i], kHostMilliseconds, "a recording host") && held;
    char done = 0;
    held = hosts[0]->Receive(kHostMilliseconds, &done) && done == 'd' && held;
    held = hosts[0]->Send('q') && WaitFor(*hosts[0], kHostMilliseconds, "the worker's host") && held;
    const auto recordedAt = std::chrono::steady_clock::now();
    const std::size_t duringLoad = server.Requests().size();

    Recorded recorded;
    for (unsigned i = 0; i < processes; ++i) {
        if (!ReadHostLog(folder.File("host" + std::to_string(i) + ".log"), recorded)) {
            std::printf("FAULT: host %u left no log\n", i);
            held = false;
        }
    }
    const long long uiRecorded = static_cast<long long>(recorded.uiActions.size()) - recorded.uiRefused;

    // The day has passed: one more worker sends what is still queued.
    if (qor::test::MakeScheduleDue(state) < 0) {
        std::printf("FAULT: the state file did not load after the hosts\n");
        return 1;
    }
    ChildProcess flush;
    if (!flush.Start("stress_host",
                     {"load", "state=" + state, "port=" + port, "worker=1", "process=0", "recordings=0",
                      "log=" + folder.File("flush.log"), "hold=1"},
                     true)) {
        std::printf("FAULT: the sending host did not start\n");
        return 1;
    }
    Received received;
    const auto flushDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFlushMilliseconds);
    for (std::size_t seen = duringLoad;;) {
        received = Tally(server.Requests());
        if (received.regularTotal >= recorded.regularTotal &&
            static_cast<long long>(received.uiActions.size()) >= uiRecorded)
            break;
        if (std::chrono::steady_clock::now() > flushDeadline) break;
        if (server.WaitForRequests(seen + 1, 500)) seen = server.Requests().size();
    }
    held = flush.Receive(kHostMilliseconds, &done) && flush.Send('q') &&
           WaitFor(flush, kHostMilliseconds, "the sending host") && held;
    server.Stop();
    received = Tally(server.Requests());
    const double seconds = std::chrono::duration<double>(recordedAt - started).count();

    long long faults = 0;
    for (const auto& [key, count] : recorded.regular) {
        const auto got = received.regular.find(key);
        const long long sent = got == received.regular.end() ? 0 : got->second;
        if (sent != count) {
            std::printf("FAULT: %s licence type %d: %lld recorded, usage summed to %lld\n", key.first.c_str(),
                        key.second, count, sent);
            ++faults;
        }
    }
    for (const auto& [key, count] : received.regular) {
        if (recorded.regular.count(key) == 0) {
            std::printf("FAULT: %s licence type %d: usage %lld never recorded\n", key.first.c_str(), key.second, count);
            ++faults;
        }
    }
    long long replaced = 0;
    faults += CheckUiActions(recorded, received, replaced);
    if (received.other != 0 || received.badDigests != 0) {
        std::printf("FAULT: %lld other requests, %lld without a valid digest\n", received.other, received.badDigests);
        ++faults;
    }
    const qor::test::StateSummary left = qor::test::ReadStateFile(state);
    if (left.load != 0 || left.rows != 0 || left.uiActions != 0) {
        std::printf("FAULT: the state file (load %08X) still holds %lld rows and %lld UI actions\n",
                    static_cast<unsigned>(left.load), static_cast<long long>(left.rows),
                    static_cast<long long>(left.uiActions));
        ++faults;
    }

    const long long recordingsMade = recorded.regularTotal + uiRecorded;
    std::printf("processes                      %u\n", processes);
    std::printf("recordings per process         %u regular reports, %u UI actions\n", recordings, recordings);
    std::printf("regular reports recorded       %lld\n", recorded.regularTotal);
    std::printf("usage summed at the server     %lld in %lld requests\n", received.regularTotal,
                received.regularRequests);
    std::printf("UI actions recorded            %lld (%lld refused while switched off)\n", uiRecorded,
                recorded.uiRefused);
    std::printf("UI actions received            %zu in %lld batches, %lld replaced by an equal time\n",
                received.uiActions.size(), received.uiBatches, replaced);
    std::printf("requests while recording       %zu, after the schedule fell due %zu\n", duringLoad,
                server.Requests().size() - duringLoad);
    std::printf("recording time                 %.2f s, %.0f recordings per second\n", seconds,
                seconds > 0 ? static_cast<double>(recordingsMade) / seconds : 0.0);
    std::printf("faults                         %lld\n", faults + (held ? 0 : 1));
    std::printf("%s\n", faults == 0 && held ? "load held: nothing lost, nothing duplicated" : "LOAD NOT HELD");
    return faults == 0 && held ? 0 : 1;
}
