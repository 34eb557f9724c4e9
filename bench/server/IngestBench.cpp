// Reports per second that the server verifies, stores in SQLite (group
// commit on, every answer after its commit) and answers, sent over loopback
// by 16 client threads, one connection per request as the library does;
// beside it the same clients against libmicrohttpd answering at once, the
// cost of the loopback requests alone. Prints both and their ratio. When
// QOR_TEST_DATABASE names a PostgreSQL database (tests/server/with-postgres.sh
// sets one), also one and two servers on it, the clients split between the
// two, each server with its own connection and committer.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/http/HttpFrontEnd.h"
#include "server/ingest/Base64Text.h"

namespace {

using namespace qor::server;

constexpr int kClients = 16;
constexpr int kRequestsPerClient = 100;
constexpr const char* kBenchSigningText = "bench-signing-text-of-39-characters-abc";

std::string SignedRequest(int client, int serial) {
    const std::string query = "v=00003&pid=120&pv=1%2E0&mid=bench" + std::to_string(client) +
                              "-0&lic=1&components=core&os=Linux%20OS%206%2E1%2E0%2E0%20x86%5F64&model=PC"
                              "&marketing_id=&action=0&desc=&usage=" +
                              std::to_string(serial + 1);
    const std::string block = EncodeBase64(query);
    const SigningText signingText{std::string(kBenchSigningText)};
    return "GET /?" + block + "&z=" + signingText.DigestOf(block) + " HTTP/1.0\r\n\r\n";
}

// One request on its own connection; true on a 200 answer.
bool Exchange(std::uint16_t port, const std::string& request) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char answer[512];
        std::string text;
        ssize_t n;
        while ((n = recv(s, answer, sizeof answer, 0)) > 0) text.append(answer, static_cast<std::size_t>(n));
        ok = text.rfind("HTTP/1.0 200", 0) == 0 || text.rfind("HTTP/1.1 200", 0) == 0;
    }
    close(s);
    return ok;
}

// All clients at once; returns the failed requests.
int Load(std::uint16_t port, const std::vector<std::vector<std::string>>& requests) {
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (const std::string& request : requests[c]) {
                if (!Exchange(port, request)) ++failed;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    return failed.load();
}

std::vector<std::vector<std::string>> Requests() {
    std::vector<std::vector<std::string>> requests(kClients);
    for (int c = 0; c < kClients; ++c) {
        for (int r = 0; r < kRequestsPerClient; ++r) requests[c].push_back(SignedRequest(c, r));
    }
    return requests;
}

// The clients' requests split over several ports.
int LoadSplit(const std::vector<std::uint16_t>& ports, const std::vector<std::vector<std::string>>& requests) {
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (const std::string& request : requests[c]) {
                if (!Exchange(ports[static_cast<std::size_t>(c) % ports.size()], request)) ++failed;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    return failed.load();
}

void BM_IngestPostgres(benchmark::State& state) {
    const char* cluster = std::getenv("QOR_TEST_DATABASE");
    if (cluster == nullptr || *cluster == 0) {
        state.SkipWithError("QOR_TEST_DATABASE names no PostgreSQL database");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    std::string error;
    const SigningText signingText{std::string(kBenchSigningText)};
    const PolicySource policy{SchedulePolicy()};
    std::vector<std::unique_ptr<GroupCommitter>> committers;
    std::vector<std::unique_ptr<HttpFrontEnd>> frontEnds;
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < count; ++i) {
        auto db = Database::Open(cluster, Durability::Process, false, error);
        if (!db) {
            state.SkipWithError(error.c_str());
            return;
        }
        committers.push_back(std::make_unique<GroupCommitter>(std::move(db), &SystemMilliseconds));
        committers.back()->Start();
        FrontEndSettings settings;
        settings.logStored = false;
        frontEnds.push_back(std::make_unique<HttpFrontEnd>(settings, signingText, policy, *committers.back()));
        if (!frontEnds.back()->Start(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        ports.push_back(frontEnds.back()->Port());
    }
    const auto requests = Requests();
    int failed = 0;
    for (auto _ : state) failed += LoadSplit(ports, requests);
    std::uint64_t stored = 0, commits = 0;
    for (int i = 0; i < count; ++i) {
        frontEnds[i]->StopAccepting();
        committers[i]->Stop();
        frontEnds[i]->Stop();
        stored += committers[i]->Stored();
        commits += committers[i]->Commits();
    }
    state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient);
    state.counters["failed"] = failed;
    state.counters["reports_per_commit"] = commits == 0 ? 0.0 : static_cast<double>(stored) / commits;
}

void BM_IngestSqliteGroupCommit(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / ("qor-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::string error;
    auto db = Database::Open((folder / "bench.sqlite").string(), Durability::Process, false, error);
    if (!db) {
        state.SkipWithError(error.c_str());
        return;
    }
    GroupCommitter committer(std::move(db), &SystemMilliseconds);
    committer.Start();
    const SigningText signingText{std::string(kBenchSigningText)};
    const PolicySource policy{SchedulePolicy()};
    FrontEndSettings settings;
    settings.logStored = false;
    HttpFrontEnd frontEnd(settings, signingText, policy, committer);
    if (!frontEnd.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto requests = Requests();
    int failed = 0;
    for (auto _ : state) failed += Load(frontEnd.Port(), requests);
    frontEnd.StopAccepting();
    committer.Stop();
    frontEnd.Stop();
    state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient);
    state.counters["failed"] = failed;
    state.counters["reports_per_commit"] =
        committer.Commits() == 0 ? 0.0 : static_cast<double>(committer.Stored()) / committer.Commits();
    std::filesystem::remove_all(folder);
}

MHD_Result AnswerAtOnce(void*, MHD_Connection* connection, const char*, const char*, const char*, const char*,
                        std::size_t* uploadSize, void** context) {
    if (*context == nullptr) {
        *context = connection;
        return MHD_YES;
    }
    *uploadSize = 0;
    static const char kAnswer[] = "NextCall=86400\r\nNextUICall=3600";
    MHD_Response* response =
        MHD_create_response_from_buffer(sizeof kAnswer - 1, const_cast<char*>(kAnswer), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result r = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return r;
}

void BM_LoopbackRequestAnsweredAtOnce(benchmark::State& state) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    MHD_Daemon* daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr,
                                          &AnswerAtOnce, nullptr, MHD_OPTION_SOCK_ADDR, &address,
                                          MHD_OPTION_THREAD_POOL_SIZE, 4u, MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u,
                                          MHD_OPTION_END);
    if (daemon == nullptr) {
        state.SkipWithError("cannot listen");
        return;
    }
    const std::uint16_t port = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)->port;
    const auto requests = Requests();
    int failed = 0;
    for (auto _ : state) failed += Load(port, requests);
    MHD_stop_daemon(daemon);
    state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient);
    state.counters["failed"] = failed;
}

BENCHMARK(BM_IngestSqliteGroupCommit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LoopbackRequestAnsweredAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_IngestPostgres)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps the requests per second of each run for the closing line.
class WithRatio : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto found = run.counters.find("items_per_second");
            if (found != run.counters.end()) perSecond_[run.benchmark_name()] = found->second.value;
        }
    }
    void Print() const {
        const auto ingest = perSecond_.find("BM_IngestSqliteGroupCommit/min_time:2.000/real_time");
        const auto loop = perSecond_.find("BM_LoopbackRequestAnsweredAtOnce/min_time:2.000/real_time");
        if (ingest == perSecond_.end() || loop == perSecond_.end()) return;
        std::printf("\ningest (verify, store, commit, answer): %.0f reports/s\n", ingest->second);
        std::printf("loopback request answered at once:      %.0f requests/s\n", loop->second);
        std::printf("ingest reaches %.1f%% of the plain request loop\n", ingest->second / loop->second * 100.0);
        const auto one = perSecond_.find("BM_IngestPostgres/1/min_time:2.000/real_time");
        const auto two = perSecond_.find("BM_IngestPostgres/2/min_time:2.000/real_time");
        if (one == perSecond_.end() || two == perSecond_.end()) return;
        std::printf("PostgreSQL, one server:                 %.0f reports/s (%.1f%% of SQLite)\n", one->second,
                    one->second / ingest->second * 100.0);
        std::printf("PostgreSQL, two servers:                %.0f reports/s (%.2f times one)\n", two->second,
                    two->second / one->second);
    }

private:
    std::map<std::string, double> perSecond_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    WithRatio reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print();
    benchmark::Shutdown();
    return 0;
}
