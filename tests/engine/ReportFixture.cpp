#include "engine/ReportFixture.h"

#include "engine/Worker.h"
#include "protocol/Reports.h"
#include "support/IndependentVerifier.h"

namespace qor::test {
namespace {

WideString WidePath(const fs::path& path) {
    const std::u16string text = path.u16string();
    return WideString(reinterpret_cast<const WideChar*>(text.c_str()), text.size());
}

}  // namespace

std::map<std::string, std::string> QueryPairs(const RecordedRequest& request) {
    std::string target = request.Target();
    EXPECT_EQ(0u, target.rfind("/?", 0)) << target;
    target = target.substr(2);
    const std::size_t digest = target.find("&z=");
    EXPECT_NE(std::string::npos, digest) << target;
    const std::string query = DecodeBase64(target.substr(0, digest)).value_or("");
    std::map<std::string, std::string> pairs;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        EXPECT_FALSE(pairs.count(pair.substr(0, equals))) << query;
        pairs[pair.substr(0, equals)] = equals == std::string::npos ? "" : pair.substr(equals + 1);
        start = end + 1;
    }
    return pairs;
}

void ReportFixture::SetUp() {
    static std::atomic<unsigned> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("qor-reports-" + std::to_string(stamp) + "-" + std::to_string(serial++));
    fs::create_directories(dir_);
    file_ = dir_ / "state.xml";
    ASSERT_TRUE(server_.Start());

    EngineConfiguration configuration;
    configuration.statePath = WidePath(file_);
    configuration.appId = Wide(u"10");
    configuration.productVersion = Wide(u"7.1");
    ASSERT_EQ(0, engine_.Configure(configuration));
    ASSERT_EQ(0, engine_.SetMachineIdParts(Wide(u"FIRSTPART"), Wide(u"0")));
    ASSERT_EQ(0, engine_.OpenInternetHandle());
    ASSERT_EQ(0, engine_.SetServerForTests(server_.HostWide().c_str(), server_.Port()));
    ASSERT_GE(engine_.EngineLock().Create(), 0);
    // A new state file, as initialisation makes it; nothing due yet.
    ASSERT_EQ(rc::kObjectNotFound, engine_.Store().LoadStateFile(engine_.StatePath().Text()));
    engine_.Store().SetUiDelay(kOneHour);
    SaveSchedule(kNever, kNever);
    engine_.SetRunsWorker(false);
    engine_.SetState(EngineState::Ready);
}

void ReportFixture::TearDown() {
    // The worker is stopped before the server that it may be waiting on.
    StopWorker(engine_);
    server_.Stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

void ReportFixture::LoadFileInto(StateStore& store) const {
    const ResultCode r = store.LoadStateFile(WidePath(file_).Text());
    ASSERT_EQ(0, r);
}

void ReportFixture::SaveSchedule(std::uint64_t nextConnection, std::uint64_t nextUiConnection) {
    engine_.Store().SetNextConnection(nextConnection);
    engine_.Store().SetNextUiConnection(nextUiConnection);
    ASSERT_EQ(0, engine_.Store().SaveStateFile());
}

void ReportFixture::Record(std::int32_t lic, const std::u16string& components) {
    ASSERT_EQ(0, EnqueueRegularReport(engine_, lic, Wide(components), false, 0));
}

long long ReportFixture::TimedStop() {
    const auto start = std::chrono::steady_clock::now();
    StopWorker(engine_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

void ReportFixture::MakeServerUnreachable() {
    HttpTestServer closed;
    ASSERT_TRUE(closed.Start());
    const std::uint16_t port = closed.Port();
    closed.Stop();
    ASSERT_EQ(0, engine_.SetServerForTests(closed.HostWide().c_str(), port));
}

}  // namespace qor::test
