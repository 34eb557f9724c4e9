// What a host pays per exported call: QorRLRegularReport (a row of new texts,
// and a row equal to a queued one) on a state file holding 100 or 9,000
// queued rows (the store takes at most 10,000), QorRLUIActionReport on one
// holding 0 to 65,000 UI actions (at most 65,535), each beside an SQLite WAL queue doing the same work;
// QorRLGetMachineId2 and later QorRLInitialization3 calls by queue length;
// QorRLInitialization3 the first time in a process (new state file, no
// machine identifier stored yet); the signing of one report query; and the
// worker's throughput against a loopback server that answers at once, beside
// a plain HTTP/1.0 request loop to the same server, the same request through
// bare libcurl, and either request followed by the one write a removed
// first row costs at 10,000 rows. Microseconds per call, with a table by
// queue length and the goals' ratios at the end.
//
// The machine identifier's stores (the registry files, the common
// application-data folder) live in a scratch folder, so that the run never
// touches the machine's own. The first initialisation runs in a new process
// each time: this program started again with --first-initialisation.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "api/ReportLibrary.h"
#include "bench/support/CurlRequest.h"
#include "bench/support/LoopbackServer.h"
#include "bench/support/SqliteAnchors.h"
#include "engine/ReportLibraryApi.h"
#include "protocol/QuerySignature.h"
#include "protocol/ReportQuery.h"
#include "state/StateStore.h"

namespace {

namespace fs = std::filesystem;

// UI actions recorded before the benchmark's own are a day old and older,
// so every new one goes to the end of the queue.
constexpr std::int64_t kOldestQueuedEpoch = 13000000000000000LL;  // 100 ns since 1970
// A recorded UI action stays in the queue: the queue is rebuilt after this
// many, so it holds between N and N + kUiActionsPerQueue - 1 entries.
constexpr int kUiActionsPerQueue = 256;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
const QorRLChar* W(const std::u16string& text) { return reinterpret_cast<const QorRLChar*>(text.c_str()); }

qor::WideString StorePath(const std::string& path) {
    qor::WideString wide;
    for (const char c : path) (void)wide.AppendUnit(static_cast<qor::WideChar>(static_cast<unsigned char>(c)));
    return wide;
}

// The exports, loaded by the test programs' loader.
struct Exports : qor::test::ReportLibraryApi {
    bool Load() { return ReportLibraryApi::Load(QOR_REPORT_LIBRARY_PATH); }
    // No worker and no proxy: nothing is sent while the calls are measured.
    QorRLResult Initialize(const std::string& statePath) const {
        const std::u16string path = Wide(statePath);
        return init3(W(path), W(u"120"), W(u"2013.0.1"), W(u"bench"), 0, nullptr, 0, nullptr, nullptr, 0);
    }
    // With the worker, every request going to the loopback server as proxy.
    QorRLResult InitializeWithWorker(const std::string& statePath, std::uint16_t port) const {
        const std::u16string path = Wide(statePath);
        return init3(W(path), W(u"120"), W(u"2013.0.1"), W(u"bench"), 1, W(u"127.0.0.1"), port, nullptr, nullptr, 1);
    }
    // The loopback server as proxy, without the worker.
    QorRLResult InitializeWithProxy(const std::string& statePath, std::uint16_t port) const {
        const std::u16string path = Wide(statePath);
        return init3(W(path), W(u"120"), W(u"2013.0.1"), W(u"bench"), 1, W(u"127.0.0.1"), port, nullptr, nullptr, 0);
    }
};

Exports& Library() {
    static Exports exports;
    static const bool loaded = exports.Load();
    if (!loaded) exports.library = nullptr;
    return exports;
}

fs::path& ScratchFolder() {
    static fs::path folder;
    return folder;
}

std::string StateFile(const char* name) { return (ScratchFolder() / name).string(); }

// The queued rows' components; a new row's sort after all of them.
constexpr const char* kComponents = "comp%07d";

std::u16string Components(std::int64_t i) {
    char text[32];
    std::snprintf(text, sizeof text, kComponents, static_cast<int>(i));
    return Wide(text);
}

// A state file with `actions` queued UI actions and three rows, or with
// `rows` rows, and UI actions switched on, written by the library's own
// state store. With `due` the next regular cycle is due at once.
bool PrepareStateFile(const std::string& path, std::int64_t actions, std::int64_t rows = 0, bool due = false) {
    std::error_code ignored;
    fs::remove(path, ignored);
    qor::StateStore store;
    (void)store.LoadStateFile(StorePath(path).Text());
    store.SetUiDelay(qor::kOneHour);
    for (std::int64_t i = 0; i < actions; ++i) {
        if (store.AddUiAction(kOldestQueuedEpoch + i * 10000, static_cast<std::int16_t>(i)) != 0) return false;
    }
    for (int i = 0; i < 3 && rows == 0; ++i) {
        qor::RegularMessageRow row;
        if (row.Assign(i, u"comp%20a", u"120", u"2013.0.1", 0, 0) != 0 || store.MergeRegularMessage(row, 1) != 0)
            return false;
    }
    for (std::int64_t i = 0; i < rows; ++i) {
        qor::RegularMessageRow row;
        if (row.Assign(1, W(Components(i)), u"120", u"2013.0.1", 0, 0) != 0 || store.MergeRegularMessage(row, 1) != 0)
            return false;
    }
    if (due) store.SetNextConnection(0);
    return store.SaveStateFile() == 0;
}

// An engine on a state file with range(0) queued UI actions, or rows.
bool StartEngine(benchmark::State& state, const Exports& exports, const std::string& path, bool rows = false) {
    if (exports.library == nullptr) {
        state.SkipWithError("the library cannot be loaded");
        return false;
    }
    const std::int64_t queued = state.range(0);
    if (!PrepareStateFile(path, rows ? 0 : queued, rows ? queued : 0) || exports.Initialize(path) != 0) {
        state.SkipWithError("no engine on the prepared state file");
        return false;
    }
    return true;
}

void BM_RegularReport(benchmark::State& state) {
    const Exports& exports = Library();
    if (!StartEngine(state, exports, StateFile("regular.xml"))) return;
    // The row exists: its count grows, the queue does not.
    for (auto _ : state) {
        if (exports.regular(1, W(u"comp a")) != 0) state.SkipWithError("QorRLRegularReport failed");
    }
    exports.destroy();
}

// The row in the middle of range(0) queued rows: its count goes up.
void BM_RegularReportEqualRow(benchmark::State& state) {
    const Exports& exports = Library();
    if (!StartEngine(state, exports, StateFile("equal.xml"), true)) return;
    const std::u16string components = Components(state.range(0) / 2);
    for (auto _ : state) {
        if (exports.regular(1, W(components)) != 0) state.SkipWithError("QorRLRegularReport failed");
    }
    exports.destroy();
}

// A row of new texts each call beside range(0) queued rows; the queue is put
// back to its size now and then with the clock stopped.
void BM_RegularReportDistinctRow(benchmark::State& state) {
    const Exports& exports = Library();
    const std::string path = StateFile("distinct.xml");
    if (!StartEngine(state, exports, path, true)) return;
    constexpr int kRowsPerQueue = 512;
    int added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::u16string components = Components(state.range(0) + added);
        state.ResumeTiming();
        if (exports.regular(1, W(components)) != 0) state.SkipWithError("QorRLRegularReport failed");
        if (++added == kRowsPerQueue) {
            state.PauseTiming();
            exports.destroy();
            if (!StartEngine(state, exports, path, true)) break;
            added = 0;
            state.ResumeTiming();
        }
    }
    exports.destroy();
}

// The anchor: the same three recordings into an SQLite WAL queue.
constexpr qor::bench::AnchorQueue kAnchor{kComponents, kOldestQueuedEpoch, 512};
constexpr qor::bench::AnchorQueue kUiAnchor{kComponents, kOldestQueuedEpoch, kUiActionsPerQueue};
void BM_SqliteEqualRow(benchmark::State& state) { SqliteEqualRow(state, StateFile("equal.sqlite"), kAnchor); }
void BM_SqliteDistinctRow(benchmark::State& state) {
    SqliteDistinctRow(state, StateFile("distinct.sqlite"), kAnchor);
}
void BM_SqliteUiAction(benchmark::State& state) { SqliteUiAction(state, StateFile("ui.sqlite"), kUiAnchor); }

void BM_UIActionReport(benchmark::State& state) {
    const Exports& exports = Library();
    const std::string path = StateFile("ui.xml");
    if (!StartEngine(state, exports, path)) return;
    int recorded = 0;
    for (auto _ : state) {
        if (exports.uiAction(7) != 0) state.SkipWithError("QorRLUIActionReport failed");
        if (++recorded == kUiActionsPerQueue) {
            state.PauseTiming();
            exports.destroy();
            if (!StartEngine(state, exports, path)) break;
            recorded = 0;
            state.ResumeTiming();
        }
    }
    exports.destroy();
}

void BM_GetMachineId2(benchmark::State& state) {
    const Exports& exports = Library();
    if (!StartEngine(state, exports, StateFile("machineid.xml"))) return;
    char text[128];
    uint32_t required = 0;
    for (auto _ : state) {
        if (exports.machineId2(text, sizeof text, &required) != 0) state.SkipWithError("QorRLGetMachineId2 failed");
    }
    exports.destroy();
}

// Every call after the first in the process: the machine identifier is
// known, the state file is loaded again.
void BM_Initialization3LaterRuns(benchmark::State& state) {
    const Exports& exports = Library();
    const std::string path = StateFile("init.xml");
    if (!StartEngine(state, exports, path)) return;
    exports.destroy();
    for (auto _ : state) {
        if (exports.Initialize(path) != 0) state.SkipWithError("QorRLInitialization3 failed");
        state.PauseTiming();
        exports.destroy();
        state.ResumeTiming();
    }
}

qor::bench::LoopbackServer& Server() {
    static qor::bench::LoopbackServer server;
    static const bool started = server.Start();
    (void)started;
    return server;
}

// The worker sends range(0) rows that are due at once, one request per row,
// to a server that answers at once: the time from the initialisation that
// starts it to the server's last answer, per row.
void BM_WorkerSendsQueue(benchmark::State& state) {
    const Exports& exports = Library();
    qor::bench::LoopbackServer& server = Server();
    if (exports.library == nullptr || server.Port() == 0) {
        state.SkipWithError("no library or no server");
        return;
    }
    const std::string path = StateFile("worker.xml");
    const std::size_t rows = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        if (!PrepareStateFile(path, 0, state.range(0), true)) {
            state.SkipWithError("no state file");
            break;
        }
        server.ResetCount();
        const auto start = std::chrono::steady_clock::now();
        if (exports.InitializeWithWorker(path, server.Port()) != 0) {
            state.SkipWithError("no engine");
            break;
        }
        const bool all = server.WaitForRequests(rows, std::chrono::minutes(5));
        const auto end = std::chrono::steady_clock::now();
        exports.destroy();
        if (!all) {
            state.SkipWithError("the worker did not send every row");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count() / static_cast<double>(rows));
    }
}

// One event report per call to the same server, with no worker: the
// exchange's own cost (engine lock, query, signing, the request through the
// HTTP client) beside the plain loop's request. Nothing is saved.
void BM_EventReport(benchmark::State& state) {
    const Exports& exports = Library();
    qor::bench::LoopbackServer& server = Server();
    if (exports.library == nullptr || server.Port() == 0) {
        state.SkipWithError("no library or no server");
        return;
    }
    const std::string path = StateFile("events.xml");
    if (!PrepareStateFile(path, 0) || exports.InitializeWithProxy(path, server.Port()) != 0) {
        state.SkipWithError("no engine");
        return;
    }
    const std::u16string description = u"bench";
    for (auto _ : state) {
        if (exports.event(1, 0, W(description)) != 0) state.SkipWithError("QorRLEventReport failed");
    }
    exports.destroy();
}

// The anchor: plain HTTP/1.0 requests to the same server, one connection each.
void BM_PlainRequestLoop(benchmark::State& state) {
    qor::bench::LoopbackServer& server = Server();
    if (server.Port() == 0) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        if (!qor::bench::PlainRequest(server.Port())) state.SkipWithError("request failed");
    }
}

// The same request through bare libcurl: the client's own cost, beside the
// plain loop's and the exchange's.
void BM_CurlRequestLoop(benchmark::State& state) {
    qor::bench::LoopbackServer& server = Server();
    qor::bench::CurlRequester curl;
    if (server.Port() == 0) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        if (!curl.Request(server.Port())) state.SkipWithError("request failed");
    }
}

// A request followed by the write a save makes after the worker removed the
// first of range(0) queued rows: every byte from that row on, moved up by
// the row's length, written in one call to a copy of the state file the
// worker benchmark starts from, on the same file system. The request is the
// plain loop's (range(1) 0) or bare libcurl's (1). A worker that sends one
// request per row and saves the file after each row costs at least this much
// per row with the file's layout as it is, before its lock, its query and
// the record that makes the save safe against a kill.
void BM_RequestAndTailWrite(benchmark::State& state) {
    qor::bench::LoopbackServer& server = Server();
    qor::bench::CurlRequester curl;
    const bool throughCurl = state.range(1) != 0;
    const std::string path = StateFile("tail.xml");
    if (server.Port() == 0 || !PrepareStateFile(path, 0, state.range(0), true)) {
        state.SkipWithError("no server or no state file");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t first = bytes.find("    <REGULAR_MESSAGE");
    const std::size_t second = bytes.find("    <REGULAR_MESSAGE", first + 1);
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (second == std::string::npos || fd < 0) {
        if (fd >= 0) close(fd);
        state.SkipWithError("no rows in the state file");
        return;
    }
    const std::string tail = bytes.substr(second);
    for (auto _ : state) {
        if (!(throughCurl ? curl.Request(server.Port()) : qor::bench::PlainRequest(server.Port())))
            state.SkipWithError("request failed");
        if (pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(first)) != static_cast<ssize_t>(tail.size()))
            state.SkipWithError("write failed");
    }
    close(fd);
    state.counters["tail_bytes"] = static_cast<double>(tail.size());
}

// The child's side: loads the library, times one initialisation on a state
// file that does not exist yet and prints the microseconds.
int FirstInitialisation(const std::string& statePath) {
    Exports exports;
    if (!exports.Load()) return 3;
    const auto start = std::chrono::steady_clock::now();
    const QorRLResult r = exports.Initialize(statePath);
    const auto end = std::chrono::steady_clock::now();
    if (r != 0) return 4;
    std::printf("%.3f\n", std::chrono::duration<double, std::micro>(end - start).count());
    exports.destroy();
    return 0;
}

// Starts this program again with empty stores and reads the child's figure.
double TimeFirstInitialisation(int round) {
    const fs::path stores = ScratchFolder() / ("first" + std::to_string(round));
    fs::create_directories(stores);
    const std::string command = "env QORRL_REGISTRY_ROOT='" + (stores / "hklm").string() + "' XDG_STATE_HOME='" +
                                (stores / "user").string() + "' ALLUSERSPROFILE='" + (stores / "common").string() +
                                "' '" + fs::read_symlink("/proc/self/exe").string() + "' --first-initialisation '" +
                                (stores / "state.xml").string() + "'";
    std::FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return -1;
    double microseconds = -1;
    if (std::fscanf(child, "%lf", &microseconds) != 1) microseconds = -1;
    if (pclose(child) != 0) microseconds = -1;
    std::error_code ignored;
    fs::remove_all(stores, ignored);
    return microseconds;
}

void BM_Initialization3FirstRun(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        const double microseconds = TimeFirstInitialisation(round++);
        if (microseconds < 0) {
            state.SkipWithError("the first initialisation failed in its process");
            break;
        }
        state.SetIterationTime(microseconds / 1e6);
    }
}

// A query as the worker builds it for one regular report, signed.
void BM_SignQuery(benchmark::State& state) {
    qor::WideString appId, version, machineId, os, marketing, lic, components, description;
    const bool texts = appId.Assign(u"120") == 0 && version.Assign(u"2013.0.1") == 0 &&
                       machineId.Assign(u"0123456789abcdef0123456789abcdef-0") == 0 && os.Assign(u"Linux%206.1") == 0 &&
                       marketing.Assign(u"bench") == 0 && lic.Assign(u"1") == 0 && components.Assign(u"comp%20a") == 0;
    const qor::QueryIdentity identity{appId, version, machineId, os, marketing};
    qor::WideString query;
    if (!texts || qor::BuildReportQuery(identity, query, lic, components, 12, 0, description) != 0) {
        state.SkipWithError("no query");
        return;
    }
    qor::WideString signedQuery;
    for (auto _ : state) {
        if (qor::SignReportQuery(query, signedQuery) != 0) state.SkipWithError("SignReportQuery failed");
        benchmark::DoNotOptimize(signedQuery.Text());
    }
}

void Queued(benchmark::internal::Benchmark* b) {
    b->ArgName("queued")->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
}
void Rows(benchmark::internal::Benchmark* b) {
    b->ArgName("queued")->Arg(100)->Arg(9000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_RegularReport)->Apply(Queued);
BENCHMARK(BM_RegularReportDistinctRow)->Apply(Rows);
BENCHMARK(BM_SqliteDistinctRow)->Apply(Rows);
BENCHMARK(BM_RegularReportEqualRow)->Apply(Rows);
BENCHMARK(BM_SqliteEqualRow)->Apply(Rows);
BENCHMARK(BM_UIActionReport)->Apply(Queued)->Arg(65000);
BENCHMARK(BM_SqliteUiAction)->Apply(Queued)->Arg(65000);
BENCHMARK(BM_WorkerSendsQueue)
    ->ArgName("queued")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventReport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainRequestLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurlRequestLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RequestAndTailWrite)
    ->ArgNames({"queued", "curl"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetMachineId2)->Apply(Queued);
BENCHMARK(BM_Initialization3LaterRuns)->Apply(Queued);
BENCHMARK(BM_Initialization3FirstRun)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignQuery)->Unit(benchmark::kMicrosecond);

// Keeps the console output and prints the queued figures as one table.
class QueueTable : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a saved run reads as text.
    QueueTable() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.time_unit != benchmark::kMicrosecond) continue;
            figures_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Print() const {
        std::printf("\nmicroseconds per call, by queued UI actions\n%-30s %10s %10s %10s %10s\n", "", "0", "100",
                    "1000", "10000");
        for (const char* name :
             {"BM_RegularReport", "BM_UIActionReport", "BM_GetMachineId2", "BM_Initialization3LaterRuns"}) {
            std::printf("%-30s", name + 3);
            for (const char* queued : {"0", "100", "1000", "10000"}) {
                const auto found = figures_.find(std::string(name) + "/queued:" + queued);
                if (found == figures_.end())
                    std::printf(" %10s", "-");
                else
                    std::printf(" %10.2f", found->second);
            }
            std::printf("\n");
        }
        std::printf("\ngoals (real time)\n");
        // Rows: the 10,000 goal at 9,000, the most a benchmark can grow under
        // the cap; UI actions: the 100,000 goal at 65,000 (the cap).
        const char* const kinds[][2] = {{"BM_RegularReportDistinctRow", "BM_SqliteDistinctRow"},
                                        {"BM_RegularReportEqualRow", "BM_SqliteEqualRow"}};
        for (const auto& kind : kinds) {
            const std::string mine = std::string(kind[0]) + "/queued:";
            Ratio(mine + "9000", mine + "100", 1.5, true);
            Ratio(mine + "9000", std::string(kind[1]) + "/queued:9000", 2, true);
        }
        Ratio("BM_UIActionReport/queued:10000", "BM_UIActionReport/queued:100", 1.5, true);
        Ratio("BM_UIActionReport/queued:65000", "BM_UIActionReport/queued:100", 3, true);
        Ratio("BM_UIActionReport/queued:10000", "BM_SqliteUiAction/queued:10000", 2, true);
        // Throughput: the plain loop's time per request over the worker's per row.
        for (const char* queued : {"100", "1000", "10000"})
            Ratio("BM_PlainRequestLoop", std::string("BM_WorkerSendsQueue/queued:") + queued +
                                             "/iterations:2/manual_time",
                  0.5, false);
        // No goals of their own: what the exchange and the bare client add to
        // a request, and the most a worker that saves after each row can
        // reach at 10,000 rows with the file's layout as it is, with any
        // client and with libcurl.
        for (const char* other : {"BM_EventReport", "BM_CurlRequestLoop", "BM_RequestAndTailWrite/queued:10000/curl:0",
                                  "BM_RequestAndTailWrite/queued:10000/curl:1"})
            Ratio("BM_PlainRequestLoop", other);
        const std::pair<const char*, const char*> single[] = {
            {"Initialization3FirstRun", "BM_Initialization3FirstRun/iterations:20/manual_time"},
            {"SignQuery", "BM_SignQuery"}};
        for (const auto& [label, name] : single) {
            const auto found = figures_.find(name);
            if (found != figures_.end()) std::printf("%-30s %10.2f\n", label, found->second);
        }
    }

private:
    // a / b without a goal.
    void Ratio(const std::string& a, const std::string& b) const {
        const auto x = figures_.find(a);
        const auto y = figures_.find(b);
        if (x == figures_.end() || y == figures_.end() || y->second <= 0) return;
        std::printf("  %-36s / %-52s %10.2f / %10.2f = %6.2f\n", a.c_str() + 3, b.c_str() + 3, x->second, y->second,
                    x->second / y->second);
    }
    // a / b against the goal: at most `goal` when `atMost`, else at least.
    void Ratio(const std::string& a, const std::string& b, double goal, bool atMost) const {
        const auto x = figures_.find(a);
        const auto y = figures_.find(b);
        if (x == figures_.end() || y == figures_.end() || y->second <= 0) return;
        const double ratio = x->second / y->second;
        const bool met = atMost ? ratio <= goal : ratio >= goal;
        std::printf("  %-36s / %-52s %10.2f / %10.2f = %6.2f  goal %s %.1f  %s\n", a.c_str() + 3, b.c_str() + 3,
                    x->second, y->second, ratio, atMost ? "<=" : ">=", goal, met ? "met" : "NOT met");
    }

    std::map<std::string, double> figures_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--first-initialisation") return FirstInitialisation(argv[2]);
    const char* tmp = std::getenv("TMPDIR");
    ScratchFolder() = fs::path(tmp && *tmp ? tmp : "/tmp") / ("qor-exports-bench-" + std::to_string(getpid()));
    fs::create_directories(ScratchFolder());
    // The library reads its stores' places at its first initialisation.
    setenv("QORRL_REGISTRY_ROOT", (ScratchFolder() / "hklm").c_str(), 1);
    setenv("XDG_STATE_HOME", (ScratchFolder() / "user").c_str(), 1);
    setenv("ALLUSERSPROFILE", (ScratchFolder() / "common").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    QueueTable reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(ScratchFolder(), ignored);
    return 0;
}
